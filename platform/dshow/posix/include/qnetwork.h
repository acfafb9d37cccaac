// POSIX stand-in for the SDK's qnetwork.h: IAMMediaContent, through which a
// source filter offers a stream's descriptive text to players.
#pragma once

#include <oaidl.h>
#include <oleauto.h>

// Lets a caller read descriptive strings about a stream through one getter per string; being an
// IDispatch, it can also serve scripting hosts. Each getter returns a BSTR that the caller frees
// with SysFreeString.
DEFINE_GUID(IID_IAMMediaContent, 0xFA2AA8F4, 0x8B62, 0x11D0, 0xA5, 0x20, 0x00, 0x00, 0x00, 0x00,
            0x00, 0x00);
// This string must spell the same GUID as the IID above. The order of the getters fixes their
// vtable slots, so a new one in the middle would shift those after it.
MIDL_INTERFACE("FA2AA8F4-8B62-11D0-A520-000000000000")
IAMMediaContent : public IDispatch {
  public:
    STDMETHOD(get_AuthorName)(BSTR * pbstrAuthorName) PURE;
    STDMETHOD(get_Title)(BSTR * pbstrTitle) PURE;
    STDMETHOD(get_Rating)(BSTR * pbstrRating) PURE;
    STDMETHOD(get_Description)(BSTR * pbstrDescription) PURE;
    STDMETHOD(get_Copyright)(BSTR * pbstrCopyright) PURE;
    STDMETHOD(get_BaseURL)(BSTR * pbstrBaseURL) PURE;
    STDMETHOD(get_LogoURL)(BSTR * pbstrLogoURL) PURE;
    STDMETHOD(get_LogoIconURL)(BSTR * pbstrLogoURL) PURE;
    STDMETHOD(get_WatermarkURL)(BSTR * pbstrWatermarkURL) PURE;
    STDMETHOD(get_MoreInfoURL)(BSTR * pbstrMoreInfoURL) PURE;
    STDMETHOD(get_MoreInfoBannerImage)(BSTR * pbstrMoreInfoBannerImage) PURE;
    STDMETHOD(get_MoreInfoBannerURL)(BSTR * pbstrMoreInfoBannerURL) PURE;
    STDMETHOD(get_MoreInfoText)(BSTR * pbstrMoreInfoText) PURE;
};
