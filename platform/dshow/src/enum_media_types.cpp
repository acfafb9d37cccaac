/*
 * Walks the media types of a pin by index, asking the pin for each type when it is needed. The
 * enumerator remembers a position and the pin's media type version, and AreWeOutOfSync guards the
 * use of that position in Next, Skip and Clone. Reset picks up the current version and starts
 * again at 0.
 */
#include <streams.h>

#include <new>

// A clone copies position and version from its source, so it goes on from the same place. The
// count starts at 1, which is the creator's reference.
CEnumMediaTypes::CEnumMediaTypes(CBasePin* pPin, const CEnumMediaTypes* pEnumMediaTypes)
    : m_pPin(pPin),
      m_Position(pEnumMediaTypes != NULL ? pEnumMediaTypes->m_Position : 0),
      m_Version(pEnumMediaTypes != NULL ? pEnumMediaTypes->m_Version : pPin->GetMediaTypeVersion()),
      m_cRef(1) {
    // Keeps the pin alive as long as the enumerator, which reads from it on later calls.
    m_pPin->AddRef();
}

CEnumMediaTypes::~CEnumMediaTypes() {
    m_pPin->Release();
}

STDMETHODIMP CEnumMediaTypes::QueryInterface(REFIID riid, void** ppv) {
    CheckPointer(ppv, E_POINTER);
    if (riid == IID_IEnumMediaTypes || riid == IID_IUnknown) {
        return GetInterface(static_cast<IEnumMediaTypes*>(this), ppv);
    }
    *ppv = NULL;
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CEnumMediaTypes::AddRef() {
    return static_cast<ULONG>(InterlockedIncrement(&m_cRef));
}

STDMETHODIMP_(ULONG) CEnumMediaTypes::Release() {
    const LONG lRef = InterlockedDecrement(&m_cRef);
    if (lRef == 0) {
        delete this;
    }
    return static_cast<ULONG>(lRef);
}

STDMETHODIMP CEnumMediaTypes::Next(ULONG cMediaTypes, AM_MEDIA_TYPE** ppMediaTypes,
                                   ULONG* pcFetched) {
    CheckPointer(ppMediaTypes, E_POINTER);
    if (pcFetched != NULL) {
        *pcFetched = 0;
    } else if (cMediaTypes > 1) {
        // Without pcFetched the caller could not learn how many entries were filled, so at most
        // one may be requested.
        return E_INVALIDARG;
    }
    if (AreWeOutOfSync()) {
        return VFW_E_ENUM_OUT_OF_SYNC;
    }
    ULONG cFetched = 0;
    while (cFetched < cMediaTypes) {
        CMediaType cmt;
        if (m_pPin->GetMediaType(m_Position++, &cmt) != S_OK) {
            break;
        }
        // The caller owns this copy and frees it with DeleteMediaType; cmt itself ends with each
        // pass.
        AM_MEDIA_TYPE* pmt = CreateMediaType(&cmt);
        if (pmt == NULL) {
            // Takes back the types already stored, so a failed call leaves the caller nothing to
            // free.
            while (cFetched > 0) {
                DeleteMediaType(ppMediaTypes[--cFetched]);
            }
            return E_OUTOFMEMORY;
        }
        ppMediaTypes[cFetched++] = pmt;
    }
    if (pcFetched != NULL) {
        *pcFetched = cFetched;
    }
    return cFetched == cMediaTypes ? S_OK : S_FALSE;
}

STDMETHODIMP CEnumMediaTypes::Skip(ULONG cMediaTypes) {
    if (cMediaTypes == 0) {
        return S_OK;
    }
    if (AreWeOutOfSync()) {
        return VFW_E_ENUM_OUT_OF_SYNC;
    }
    m_Position += static_cast<int>(cMediaTypes);
    // Skipped past the last type when the one before the new position is none.
    CMediaType cmt;
    // With 3 types, Skip(3) from 0 probes index 2 and gives S_OK, while Skip(4) probes index 3 and
    // gives S_FALSE.
    return m_pPin->GetMediaType(m_Position - 1, &cmt) == S_OK ? S_OK : S_FALSE;
}

STDMETHODIMP CEnumMediaTypes::Reset() {
    m_Position = 0;
    m_Version = m_pPin->GetMediaTypeVersion();
    return S_OK;
}

STDMETHODIMP CEnumMediaTypes::Clone(IEnumMediaTypes** ppEnum) {
    CheckPointer(ppEnum, E_POINTER);
    if (AreWeOutOfSync()) {
        *ppEnum = NULL;
        return VFW_E_ENUM_OUT_OF_SYNC;
    }
    *ppEnum = new (std::nothrow) CEnumMediaTypes(m_pPin, this);
    return *ppEnum != NULL ? S_OK : E_OUTOFMEMORY;
}
