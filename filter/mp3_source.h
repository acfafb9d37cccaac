// CMP3Source: the source filter. It loads one MPEG audio file through a
// CMP3Reader, owns the output pin "AudioOut" once the file is loaded, offers
// the file's tag text through IAMMediaContent, and drives the reader's power
// monitor and rewind from its state changes.
#pragma once

#include <atomic>

#include <streams.h>

#include "mp3_reader.h"

class CMP3Source : public CSource {
  public:
    // The factory routine of the filter class.
    static CUnknown* WINAPI CreateInstance(LPUNKNOWN pUnk, HRESULT* phr);

    // Deletes the path and the reader, leaves the module's table; the base
    // then deletes the pin.
    ~CMP3Source() override;

    // IFileSourceFilter and IAMMediaContent, then the base filter's.
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // IMediaFilter
    STDMETHODIMP Stop() override;
    STDMETHODIMP Pause() override;
    STDMETHODIMP Run(REFERENCE_TIME tStart) override;

    // IFileSourceFilter (through its face)
    HRESULT Load(LPCOLESTR pszFileName, const AM_MEDIA_TYPE* pmt);
    HRESULT GetCurFile(LPOLESTR* ppszFileName, AM_MEDIA_TYPE* pmt);

    // The copy of the loaded path (task memory); set once, by the first Load
    // that gets past the null test, and read by GetCurFile without a lock.
    std::atomic<LPWSTR> m_pFileName;
    // The reader of the loaded file; the pin and the media content read it.
    CMP3Reader* m_pReader;

  private:
    CMP3Source(LPUNKNOWN pUnk, HRESULT* phr);

    // Creates the reader if need be, loads the file and creates the pin.
    HRESULT OpenFileAndCreatePin(LPCOLESTR pszFileName);

    class CFileSourceFace : public IFileSourceFilter {
      public:
        explicit CFileSourceFace(CMP3Source* pFilter) : m_pFilter(pFilter) {}
        STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
        STDMETHODIMP_(ULONG) AddRef() override;
        STDMETHODIMP_(ULONG) Release() override;
        STDMETHODIMP Load(LPCOLESTR pszFileName, const AM_MEDIA_TYPE* pmt) override;
        STDMETHODIMP GetCurFile(LPOLESTR* ppszFileName, AM_MEDIA_TYPE* pmt) override;

      private:
        CMP3Source* const m_pFilter;
    };

    // The tag text of the loaded file; see media_content.cpp.
    class CMediaContentFace : public IAMMediaContent {
      public:
        explicit CMediaContentFace(CMP3Source* pFilter) : m_pFilter(pFilter) {}
        STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
        STDMETHODIMP_(ULONG) AddRef() override;
        STDMETHODIMP_(ULONG) Release() override;

        // IDispatch: no type information and no late-bound calls.
        STDMETHODIMP GetTypeInfoCount(UINT* pctinfo) override;
        STDMETHODIMP GetTypeInfo(UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo) override;
        STDMETHODIMP GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid,
                                   DISPID* rgDispId) override;
        STDMETHODIMP Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags,
                            DISPPARAMS* pDispParams, VARIANT* pVarResult, EXCEPINFO* pExcepInfo,
                            UINT* puArgErr) override;

        // IAMMediaContent
        STDMETHODIMP get_AuthorName(BSTR* pbstrAuthorName) override;
        STDMETHODIMP get_Title(BSTR* pbstrTitle) override;
        STDMETHODIMP get_Rating(BSTR* pbstrRating) override;
        STDMETHODIMP get_Description(BSTR* pbstrDescription) override;
        STDMETHODIMP get_Copyright(BSTR* pbstrCopyright) override;
        STDMETHODIMP get_BaseURL(BSTR* pbstrBaseURL) override;
        STDMETHODIMP get_LogoURL(BSTR* pbstrLogoURL) override;
        STDMETHODIMP get_LogoIconURL(BSTR* pbstrLogoURL) override;
        STDMETHODIMP get_WatermarkURL(BSTR* pbstrWatermarkURL) override;
        STDMETHODIMP get_MoreInfoURL(BSTR* pbstrMoreInfoURL) override;
        STDMETHODIMP get_MoreInfoBannerImage(BSTR* pbstrMoreInfoBannerImage) override;
        STDMETHODIMP get_MoreInfoBannerURL(BSTR* pbstrMoreInfoBannerURL) override;
        STDMETHODIMP get_MoreInfoText(BSTR* pbstrMoreInfoText) override;

      private:
        using TagAccessor = LPCWSTR (CMP3Reader::*)() const;
        // The text of one tag field, or of `fallback` when the field has
        // none, handed out as a new BSTR.
        HRESULT CopyTag(TagAccessor primary, TagAccessor fallback, BSTR* pbstr);

        CMP3Source* const m_pFilter;
    };

    CFileSourceFace m_FileSourceFace;
    CMediaContentFace m_MediaContentFace;
};
