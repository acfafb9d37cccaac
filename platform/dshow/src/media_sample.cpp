/*
 * Holds one media buffer with its times, flags and optional media type, and goes back to its
 * allocator when the last reference is released, so that it can be used again. Bits in m_dwFlags
 * tell which of the optional values are set: the getters test the bit before they answer, and the
 * time and type setters clear it when given null. The buffer memory is not freed here; only the
 * media type is owned by the sample.
 */
#include <streams.h>

namespace {

// Changes one flag and keeps the others: flags 5 with flag 4 switched off give 1, and switching it
// on again gives 5.
DWORD WithFlag(DWORD flags, DWORD flag, BOOL on) {
    return on ? (flags | flag) : (flags & ~flag);
}

}  // namespace

CMediaSample::CMediaSample(LPCWSTR pName, CBaseAllocator* pAllocator, HRESULT* phr, LPBYTE pBuffer,
                           LONG length)
    : m_pName(pName),
      m_dwFlags(0),
      m_pBuffer(pBuffer),
      m_lActual(length),
      m_cbBuffer(length),
      m_pAllocator(pAllocator),
      m_pNext(NULL),
      m_Start(0),
      m_End(0),
      m_MediaStart(0),
      m_MediaEnd(0),
      m_pMediaType(NULL),
      m_cRef(0) {
    // The result is written only on failure, so an error already stored by the caller is not
    // overwritten by success.
    if (length < 0 && phr != NULL) {
        *phr = VFW_E_BUFFER_OVERFLOW;
    }
}

CMediaSample::~CMediaSample() {
    DeleteMediaType(m_pMediaType);
}

STDMETHODIMP CMediaSample::QueryInterface(REFIID riid, void** ppv) {
    CheckPointer(ppv, E_POINTER);
    if (riid == IID_IMediaSample || riid == IID_IUnknown) {
        return GetInterface(static_cast<IMediaSample*>(this), ppv);
    }
    *ppv = NULL;
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CMediaSample::AddRef() {
    return static_cast<ULONG>(InterlockedIncrement(&m_cRef));
}

STDMETHODIMP_(ULONG) CMediaSample::Release() {
    const LONG lRef = InterlockedDecrement(&m_cRef);
    if (lRef == 0) {
        // Back to the allocator clean: the next user starts without flags or type.
        m_dwFlags = 0;
        DeleteMediaType(m_pMediaType);
        // The sample lives on after this, and both SetMediaType and the destructor free whatever
        // this pointer holds.
        m_pMediaType = NULL;
        // This must be the last use of the sample, because the allocator may hand it to another
        // user at once. The return value therefore comes from the local lRef.
        m_pAllocator->ReleaseBuffer(this);
    }
    return static_cast<ULONG>(lRef);
}

// Puts the sample on other memory without freeing the old buffer. The whole new block counts as
// data until SetActualDataLength sets a smaller length.
HRESULT CMediaSample::SetPointer(BYTE* ptr, LONG cBytes) {
    if (cBytes < 0) {
        return VFW_E_BUFFER_OVERFLOW;
    }
    m_pBuffer = ptr;
    m_cbBuffer = cBytes;
    m_lActual = cBytes;
    return S_OK;
}

STDMETHODIMP CMediaSample::GetPointer(BYTE** ppBuffer) {
    CheckPointer(ppBuffer, E_POINTER);
    *ppBuffer = m_pBuffer;
    return S_OK;
}

STDMETHODIMP_(LONG) CMediaSample::GetSize() {
    return m_cbBuffer;
}

STDMETHODIMP CMediaSample::GetTime(REFERENCE_TIME* pTimeStart, REFERENCE_TIME* pTimeEnd) {
    // The flag is tested before the pointers, so a sample without a time reports that even when a
    // pointer is null.
    if (!(m_dwFlags & Sample_TimeValid)) {
        return VFW_E_SAMPLE_TIME_NOT_SET;
    }
    CheckPointer(pTimeStart, E_POINTER);
    CheckPointer(pTimeEnd, E_POINTER);
    *pTimeStart = m_Start;
    // Without a stop time the end is given as one unit after the start: a start of 1000 yields
    // 1001. The separate success code tells the caller that this end was made up.
    if (!(m_dwFlags & Sample_StopValid)) {
        *pTimeEnd = m_Start + 1;
        return VFW_S_NO_STOP_TIME;
    }
    *pTimeEnd = m_End;
    return S_OK;
}

STDMETHODIMP CMediaSample::SetTime(REFERENCE_TIME* pTimeStart, REFERENCE_TIME* pTimeEnd) {
    if (pTimeStart == NULL) {
        // Both bits go together, as a stop time has no meaning without a start.
        m_dwFlags &= ~(Sample_TimeValid | Sample_StopValid);
        return S_OK;
    }
    m_Start = *pTimeStart;
    m_dwFlags |= Sample_TimeValid;
    if (pTimeEnd == NULL) {
        // Clears the bit that an earlier call with a stop time may have left, or GetTime would
        // return the old m_End.
        m_dwFlags &= ~Sample_StopValid;
    } else {
        m_End = *pTimeEnd;
        m_dwFlags |= Sample_StopValid;
    }
    return S_OK;
}

STDMETHODIMP CMediaSample::IsSyncPoint() {
    return (m_dwFlags & Sample_SyncPoint) ? S_OK : S_FALSE;
}

STDMETHODIMP CMediaSample::SetSyncPoint(BOOL bIsSyncPoint) {
    m_dwFlags = WithFlag(m_dwFlags, Sample_SyncPoint, bIsSyncPoint);
    return S_OK;
}

STDMETHODIMP CMediaSample::IsPreroll() {
    return (m_dwFlags & Sample_Preroll) ? S_OK : S_FALSE;
}

STDMETHODIMP CMediaSample::SetPreroll(BOOL bIsPreroll) {
    m_dwFlags = WithFlag(m_dwFlags, Sample_Preroll, bIsPreroll);
    return S_OK;
}

STDMETHODIMP_(LONG) CMediaSample::GetActualDataLength() {
    return m_lActual;
}

STDMETHODIMP CMediaSample::SetActualDataLength(LONG lActual) {
    // The full buffer size is allowed: with a buffer of 4096 bytes, 4096 is accepted and 4097
    // refused.
    if (lActual < 0 || lActual > m_cbBuffer) {
        return VFW_E_BUFFER_OVERFLOW;
    }
    m_lActual = lActual;
    return S_OK;
}

STDMETHODIMP CMediaSample::GetMediaType(AM_MEDIA_TYPE** ppMediaType) {
    CheckPointer(ppMediaType, E_POINTER);
    if (!(m_dwFlags & Sample_TypeChanged)) {
        *ppMediaType = NULL;
        return S_FALSE;
    }
    *ppMediaType = CreateMediaType(m_pMediaType);
    return *ppMediaType != NULL ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP CMediaSample::SetMediaType(AM_MEDIA_TYPE* pMediaType) {
    DeleteMediaType(m_pMediaType);
    m_pMediaType = NULL;
    if (pMediaType == NULL) {
        m_dwFlags &= ~Sample_TypeChanged;
        return S_OK;
    }
    m_pMediaType = CreateMediaType(pMediaType);
    if (m_pMediaType == NULL) {
        // The bit must not outlast the type, since GetMediaType relies on it to tell that
        // m_pMediaType is set.
        m_dwFlags &= ~Sample_TypeChanged;
        return E_OUTOFMEMORY;
    }
    m_dwFlags |= Sample_TypeChanged;
    return S_OK;
}

STDMETHODIMP CMediaSample::IsDiscontinuity() {
    return (m_dwFlags & Sample_Discontinuity) ? S_OK : S_FALSE;
}

STDMETHODIMP CMediaSample::SetDiscontinuity(BOOL bDiscontinuity) {
    m_dwFlags = WithFlag(m_dwFlags, Sample_Discontinuity, bDiscontinuity);
    return S_OK;
}

STDMETHODIMP CMediaSample::GetMediaTime(LONGLONG* pTimeStart, LONGLONG* pTimeEnd) {
    if (!(m_dwFlags & Sample_MediaTimeValid)) {
        return VFW_E_MEDIA_TIME_NOT_SET;
    }
    CheckPointer(pTimeStart, E_POINTER);
    CheckPointer(pTimeEnd, E_POINTER);
    *pTimeStart = m_MediaStart;
    *pTimeEnd = m_MediaEnd;
    return S_OK;
}

STDMETHODIMP CMediaSample::SetMediaTime(LONGLONG* pTimeStart, LONGLONG* pTimeEnd) {
    if (pTimeStart == NULL) {
        m_dwFlags &= ~Sample_MediaTimeValid;
        return S_OK;
    }
    // Unlike SetTime, a start needs an end here. The test comes before the first write, so a
    // refused call keeps the earlier times.
    CheckPointer(pTimeEnd, E_POINTER);
    m_MediaStart = *pTimeStart;
    m_MediaEnd = *pTimeEnd;
    m_dwFlags |= Sample_MediaTimeValid;
    return S_OK;
}
