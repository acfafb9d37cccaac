// The IAMMediaContent face of CMP3Source: the loaded file's tag text, one new
// BSTR per call, for early-bound callers only.
#include "mp3_source.h"

#include <cstring>

// Goes to the filter's owner, which is the outer object when the filter is aggregated, so that
// every face leads to the same COM identity.
STDMETHODIMP CMP3Source::CMediaContentFace::QueryInterface(REFIID riid, void** ppv) {
    return m_pFilter->GetOwner()->QueryInterface(riid, ppv);
}

// The face is a member of the filter and has no count of its own; a reference to it keeps the
// whole filter alive.
STDMETHODIMP_(ULONG) CMP3Source::CMediaContentFace::AddRef() {
    return m_pFilter->GetOwner()->AddRef();
}

// The last release can destroy the filter and this face with it, so nothing here may be used after
// the call.
STDMETHODIMP_(ULONG) CMP3Source::CMediaContentFace::Release() {
    return m_pFilter->GetOwner()->Release();
}

// IDispatch: S_OK, which callers rely on, with every out-argument written
// so that none of them reads what it left there.

STDMETHODIMP CMP3Source::CMediaContentFace::GetTypeInfoCount(UINT* pctinfo) {
    // A null pointer is the only error; otherwise the count of 0 says there is no type
    // information.
    CheckPointer(pctinfo, E_POINTER);
    *pctinfo = 0;
    return S_OK;
}

STDMETHODIMP CMP3Source::CMediaContentFace::GetTypeInfo(UINT iTInfo, LCID lcid,
                                                        ITypeInfo** ppTInfo) {
    CheckPointer(ppTInfo, E_POINTER);
    *ppTInfo = nullptr;
    // Success does not mean that an object was returned: the pointer is null for any index.
    return S_OK;
}

STDMETHODIMP CMP3Source::CMediaContentFace::GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames,
                                                          UINT cNames, LCID lcid,
                                                          DISPID* rgDispId) {
    CheckPointer(rgDispId, E_POINTER);
    // Each name is reported as unknown, so three names give three DISPID_UNKNOWN entries, and
    // callers must look at the entries rather than the result.
    for (UINT i = 0; i < cNames; ++i) {
        rgDispId[i] = DISPID_UNKNOWN;
    }
    return S_OK;
}

// The result and the exception information are optional in every call, so
// a null one is no error.
STDMETHODIMP CMP3Source::CMediaContentFace::Invoke(DISPID dispIdMember, REFIID riid, LCID lcid,
                                                   WORD wFlags, DISPPARAMS* pDispParams,
                                                   VARIANT* pVarResult, EXCEPINFO* pExcepInfo,
                                                   UINT* puArgErr) {
    if (pVarResult != nullptr) {
        // VariantInit only marks the variant empty; it does not release a value the caller left in
        // it.
        VariantInit(pVarResult);
    }
    if (pExcepInfo != nullptr) {
        std::memset(pExcepInfo, 0, sizeof(*pExcepInfo));
    }
    return S_OK;
}

// IAMMediaContent

HRESULT CMP3Source::CMediaContentFace::CopyTag(TagAccessor primary, TagAccessor fallback,
                                               BSTR* pbstr) {
    // Shared by the five text getters, which differ only in the accessors they pass. The
    // out-argument is written only once a text has been found.
    CheckPointer(pbstr, E_POINTER);
    const CMP3Reader* pReader = m_pFilter->m_pReader;
    // There is no reader before a file is loaded, and the answer is then the same as for an
    // unsupported property.
    if (pReader == nullptr) {
        return E_NOTIMPL;
    }
    LPCWSTR text = (pReader->*primary)();
    // Only a missing text falls back; an empty one is the answer.
    if (text == nullptr && fallback != nullptr) {
        text = (pReader->*fallback)();
    }
    if (text == nullptr) {
        return VFW_E_NOT_FOUND;
    }
    *pbstr = SysAllocString(text);
    // The text is not null here, so a null BSTR can only mean that memory ran out. An empty text
    // still yields a valid BSTR of length zero, which the caller frees like the others.
    return *pbstr == nullptr ? E_OUTOFMEMORY : S_OK;
}

// A file with no artist but an album answers with the album; an artist that is present but empty
// is returned as it is, and with neither the result is VFW_E_NOT_FOUND.
STDMETHODIMP CMP3Source::CMediaContentFace::get_AuthorName(BSTR* pbstrAuthorName) {
    return CopyTag(&CMP3Reader::GetArtist, &CMP3Reader::GetAlbum, pbstrAuthorName);
}

// With no fallback, a missing title is VFW_E_NOT_FOUND straight away.
STDMETHODIMP CMP3Source::CMediaContentFace::get_Title(BSTR* pbstrTitle) {
    return CopyTag(&CMP3Reader::GetTitle, nullptr, pbstrTitle);
}

STDMETHODIMP CMP3Source::CMediaContentFace::get_Description(BSTR* pbstrDescription) {
    return CopyTag(&CMP3Reader::GetDescription, nullptr, pbstrDescription);
}

STDMETHODIMP CMP3Source::CMediaContentFace::get_Copyright(BSTR* pbstrCopyright) {
    return CopyTag(&CMP3Reader::GetCopyright, nullptr, pbstrCopyright);
}

STDMETHODIMP CMP3Source::CMediaContentFace::get_BaseURL(BSTR* pbstrBaseURL) {
    return CopyTag(&CMP3Reader::GetBaseURL, nullptr, pbstrBaseURL);
}

// Properties the file has no text for.

STDMETHODIMP CMP3Source::CMediaContentFace::get_Rating(BSTR* pbstrRating) {
    // Like the getters below, leaves the out-argument untouched, so the caller must go by the
    // result.
    return E_NOTIMPL;
}

STDMETHODIMP CMP3Source::CMediaContentFace::get_LogoURL(BSTR* pbstrLogoURL) {
    return E_NOTIMPL;
}

STDMETHODIMP CMP3Source::CMediaContentFace::get_LogoIconURL(BSTR* pbstrLogoURL) {
    return E_NOTIMPL;
}

STDMETHODIMP CMP3Source::CMediaContentFace::get_WatermarkURL(BSTR* pbstrWatermarkURL) {
    return E_NOTIMPL;
}

STDMETHODIMP CMP3Source::CMediaContentFace::get_MoreInfoURL(BSTR* pbstrMoreInfoURL) {
    return E_NOTIMPL;
}

STDMETHODIMP CMP3Source::CMediaContentFace::get_MoreInfoBannerImage(
    BSTR* pbstrMoreInfoBannerImage) {
    return E_NOTIMPL;
}

STDMETHODIMP CMP3Source::CMediaContentFace::get_MoreInfoBannerURL(BSTR* pbstrMoreInfoBannerURL) {
    return E_NOTIMPL;
}

STDMETHODIMP CMP3Source::CMediaContentFace::get_MoreInfoText(BSTR* pbstrMoreInfoText) {
    return E_NOTIMPL;
}
