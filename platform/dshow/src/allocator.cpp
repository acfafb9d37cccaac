/*
 * Keeps a fixed pool of media samples and lends them out; the derived class cuts them from one
 * heap block. SetProperties comes before Commit, which allocates; GetBuffer then lends samples and
 * ReleaseBuffer takes them back, until Decommit frees the pool or leaves that to the last sample
 * returned. The lock m_cs guards the flags, counts and free list, while m_evFree wakes callers
 * waiting for a sample. Samples are still out whenever m_lAllocated differs from the length of
 * m_lFree.
 */
#include <streams.h>

#include <new>

void CBaseAllocator::CSampleList::Add(CMediaSample* pSample) {
    pSample->m_pNext = m_List;
    m_List = pSample;
    ++m_nOnList;
}

CMediaSample* CBaseAllocator::CSampleList::RemoveHead() {
    CMediaSample* pSample = m_List;
    if (pSample != NULL) {
        m_List = pSample->m_pNext;
        pSample->m_pNext = NULL;
        --m_nOnList;
    }
    return pSample;
}

CBaseAllocator::CBaseAllocator(LPCWSTR pName, LPUNKNOWN pUnk, HRESULT* phr)
    : CUnknown(pName, pUnk),
      m_evFree(TRUE),
      m_lAllocated(0),
      m_lCount(0),
      m_lSize(0),
      m_lAlignment(0),
      m_lPrefix(0),
      m_bChanged(FALSE),
      m_bCommitted(FALSE),
      m_bDecommitInProgress(FALSE) {
    if (m_evFree == NULL && phr != NULL) {
        *phr = E_OUTOFMEMORY;
    }
}

CBaseAllocator::~CBaseAllocator() = default;

STDMETHODIMP CBaseAllocator::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (riid == IID_IMemAllocator) {
        return GetInterface(static_cast<IMemAllocator*>(this), ppv);
    }
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP CBaseAllocator::SetProperties(ALLOCATOR_PROPERTIES* pRequest,
                                           ALLOCATOR_PROPERTIES* pActual) {
    CheckPointer(pRequest, E_POINTER);
    CheckPointer(pActual, E_POINTER);
    if (pRequest->cBuffers < 0 || pRequest->cbBuffer < 0 || pRequest->cbAlign < 0 ||
        pRequest->cbPrefix < 0) {
        return E_INVALIDARG;
    }
    CAutoLock lock(&m_cs);
    if (m_bCommitted) {
        return VFW_E_ALREADY_COMMITTED;
    }
    // A decommit still waiting for samples leaves m_bCommitted false, so this second test is
    // needed: with 4 allocated and 3 free, new sizes would not fit the sample still out.
    if (m_lAllocated != m_lFree.GetCount()) {
        return VFW_E_BUFFERS_OUTSTANDING;
    }
    *pActual = *pRequest;
    m_lCount = pRequest->cBuffers;
    m_lSize = pRequest->cbBuffer;
    m_lAlignment = pRequest->cbAlign;
    m_lPrefix = pRequest->cbPrefix;
    m_bChanged = TRUE;
    return S_OK;
}

STDMETHODIMP CBaseAllocator::GetProperties(ALLOCATOR_PROPERTIES* pActual) {
    CheckPointer(pActual, E_POINTER);
    CAutoLock lock(&m_cs);
    pActual->cBuffers = m_lCount;
    pActual->cbBuffer = m_lSize;
    pActual->cbAlign = m_lAlignment;
    pActual->cbPrefix = m_lPrefix;
    return S_OK;
}

STDMETHODIMP CBaseAllocator::Commit() {
    CAutoLock lock(&m_cs);
    if (m_bCommitted) {
        return S_OK;
    }
    if (m_bDecommitInProgress) {
        // The samples still out keep their memory; they come back to a
        // committed allocator.
        m_bDecommitInProgress = FALSE;
        m_bCommitted = TRUE;
        return S_OK;
    }
    if (m_evFree == NULL) {
        return E_OUTOFMEMORY;
    }
    if (m_lCount <= 0 || m_lSize <= 0) {
        return VFW_E_SIZENOTSET;
    }
    const HRESULT hr = Alloc();
    if (FAILED(hr)) {
        return hr;
    }
    m_bCommitted = TRUE;
    return S_OK;
}

STDMETHODIMP CBaseAllocator::Decommit() {
    CAutoLock lock(&m_cs);
    if (!m_bCommitted) {
        return S_OK;
    }
    m_bCommitted = FALSE;
    // Wakes the callers blocked in GetBuffer; they loop, find m_bCommitted false and return
    // VFW_E_NOT_COMMITTED instead of waiting on.
    m_evFree.Set();
    if (m_lFree.GetCount() == m_lAllocated) {
        Free();
    } else {
        m_bDecommitInProgress = TRUE;
    }
    return S_OK;
}

STDMETHODIMP CBaseAllocator::GetBuffer(IMediaSample** ppBuffer, REFERENCE_TIME* pStartTime,
                                       REFERENCE_TIME* pEndTime, DWORD dwFlags) {
    CheckPointer(ppBuffer, E_POINTER);
    *ppBuffer = NULL;
    CMediaSample* pSample = NULL;
    // Waking up promises nothing, since another caller may have taken the sample first, so each
    // pass looks again under the lock.
    while (pSample == NULL) {
        {
            CAutoLock lock(&m_cs);
            if (!m_bCommitted) {
                return VFW_E_NOT_COMMITTED;
            }
            pSample = m_lFree.RemoveHead();
            if (pSample == NULL) {
                if (dwFlags & AM_GBF_NOWAIT) {
                    return VFW_E_TIMEOUT;
                }
                // Reset under the lock: a release after it sets the event again.
                m_evFree.Reset();
            }
        }
        if (pSample == NULL) {
            // Waits outside the lock, because ReleaseBuffer and Decommit need it before they can
            // set the event.
            m_evFree.Wait();
        }
    }
    // The sample holds the allocator until it comes back.
    AddRef();
    pSample->m_cRef = 1;
    *ppBuffer = pSample;
    return S_OK;
}

STDMETHODIMP CBaseAllocator::ReleaseBuffer(IMediaSample* pSample) {
    CheckPointer(pSample, E_POINTER);
    {
        CAutoLock lock(&m_cs);
        m_lFree.Add(static_cast<CMediaSample*>(pSample));
        m_evFree.Set();
        if (m_bDecommitInProgress && m_lFree.GetCount() == m_lAllocated) {
            Free();
            m_bDecommitInProgress = FALSE;
        }
    }
    // Balances the AddRef in GetBuffer. This may be the last reference and destroy the allocator,
    // so the lock, which is a member, has to be let go first.
    Release();
    return S_OK;
}

CMemAllocator::CMemAllocator(LPCWSTR pName, LPUNKNOWN pUnk, HRESULT* phr)
    : CBaseAllocator(pName, pUnk, phr), m_pBuffer(NULL) {}

// Frees here because the base destructor can no longer reach this class's Free. Samples that are
// lent hold a reference, so none is out by now.
CMemAllocator::~CMemAllocator() {
    CAutoLock lock(&m_cs);
    Free();
}

HRESULT CMemAllocator::Create(LPCWSTR pName, IMemAllocator** ppAlloc) {
    HRESULT hr = S_OK;
    CMemAllocator* pAlloc = new (std::nothrow) CMemAllocator(pName, NULL, &hr);
    if (pAlloc == NULL) {
        return E_OUTOFMEMORY;
    }
    if (FAILED(hr)) {
        delete pAlloc;
        return hr;
    }
    *ppAlloc = pAlloc;
    pAlloc->AddRef();
    return S_OK;
}

STDMETHODIMP CMemAllocator::SetProperties(ALLOCATOR_PROPERTIES* pRequest,
                                          ALLOCATOR_PROPERTIES* pActual) {
    CheckPointer(pRequest, E_POINTER);
    CheckPointer(pActual, E_POINTER);
    const LONG align = pRequest->cbAlign;
    // A power of two shares no bit with the number below it: 16 & 15 is 0, but 24 & 23 is 16. The
    // address mask in Alloc depends on this.
    if (align <= 0 || (align & (align - 1)) != 0) {
        return VFW_E_BADALIGN;
    }
    ALLOCATOR_PROPERTIES rounded = *pRequest;
    // Prefix and buffer are rounded up together and the buffer gets the surplus. With cbBuffer
    // 1000, cbPrefix 16 and cbAlign 64, slot is 1016, alignedSlot 1024 and the buffer grows to
    // 1008 bytes, as pActual reports. The sums are 64-bit so that large requests reach the range
    // test without overflowing.
    const LONGLONG slot = static_cast<LONGLONG>(pRequest->cbBuffer) + pRequest->cbPrefix;
    const LONGLONG alignedSlot = (slot + align - 1) / align * align;
    if (pRequest->cbBuffer < 0 || pRequest->cbPrefix < 0 || alignedSlot > 0x7FFFFFFF) {
        return E_INVALIDARG;
    }
    rounded.cbBuffer = static_cast<LONG>(alignedSlot - pRequest->cbPrefix);
    return CBaseAllocator::SetProperties(&rounded, pActual);
}

HRESULT CMemAllocator::Alloc() {
    if (m_pBuffer != NULL && !m_bChanged) {
        return S_OK;
    }
    Free();
    const LONGLONG stride = static_cast<LONGLONG>(m_lSize) + m_lPrefix;
    // Up to m_lAlignment - 1 bytes can be lost before the first aligned address: 4 slots of 1024
    // bytes aligned to 64 take 4096 + 63 = 4159 bytes.
    const LONGLONG total = stride * m_lCount + m_lAlignment - 1;
    if (total > 0x7FFFFFFF) {
        return E_OUTOFMEMORY;
    }
    m_pBuffer = new (std::nothrow) BYTE[static_cast<size_t>(total)];
    if (m_pBuffer == NULL) {
        return E_OUTOFMEMORY;
    }
    // Each prefix starts on the alignment; the block itself may not.
    const UINT_PTR base = (reinterpret_cast<UINT_PTR>(m_pBuffer) + m_lAlignment - 1) &
                          ~static_cast<UINT_PTR>(m_lAlignment - 1);
    for (LONG i = 0; i < m_lCount; ++i) {
        LPBYTE pData =
            reinterpret_cast<LPBYTE>(base + static_cast<UINT_PTR>(stride * i)) + m_lPrefix;
        HRESULT hr = S_OK;
        CMediaSample* pSample =
            new (std::nothrow) CMediaSample(NAME("Memory sample"), this, &hr, pData, m_lSize);
        if (pSample == NULL || FAILED(hr)) {
            delete pSample;
            Free();
            return E_OUTOFMEMORY;
        }
        m_lFree.Add(pSample);
        ++m_lAllocated;
    }
    m_bChanged = FALSE;
    return S_OK;
}

// Needs every sample back on the list, because the block goes as a whole and a sample still out
// would point into freed memory. A second call finds an empty list and a NULL block and does
// nothing.
void CMemAllocator::Free() {
    while (CMediaSample* pSample = m_lFree.RemoveHead()) {
        delete pSample;
    }
    m_lAllocated = 0;
    delete[] m_pBuffer;
    m_pBuffer = NULL;
}
