/*
 * Implements the receiving end of a connection: it settles which allocator is used and decides
 * whether a sample can be taken now. The pin holds one reference on m_pAllocator until the
 * allocator is replaced, the connection is broken or the pin is destroyed. Receive rests on
 * CheckStreaming, whose answer depends on the connection, the filter state and the flags that the
 * flush calls and Inactive change.
 */
#include <streams.h>

CBaseInputPin::CBaseInputPin(LPCWSTR pObjectName, CBaseFilter* pFilter, CCritSec* pLock,
                             HRESULT* phr, LPCWSTR pName)
    : CBasePin(pObjectName, pFilter, pLock, phr, pName, PINDIR_INPUT),
      m_pAllocator(NULL),
      m_bReadOnly(FALSE),
      m_bFlushing(FALSE) {}

CBaseInputPin::~CBaseInputPin() {
    if (m_pAllocator != NULL) {
        m_pAllocator->Release();
    }
}

STDMETHODIMP CBaseInputPin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (riid == IID_IMemInputPin) {
        return GetInterface(static_cast<IMemInputPin*>(this), ppv);
    }
    return CBasePin::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP CBaseInputPin::GetAllocator(IMemAllocator** ppAllocator) {
    CheckPointer(ppAllocator, E_POINTER);
    *ppAllocator = NULL;
    CAutoLock lock(m_pLock);
    // The allocator is created on the first request and kept, so later calls return the same one
    // until NotifyAllocator replaces it or BreakConnect drops it.
    if (m_pAllocator == NULL) {
        const HRESULT hr = CMemAllocator::Create(NAME("Input pin allocator"), &m_pAllocator);
        if (FAILED(hr)) {
            return hr;
        }
    }
    m_pAllocator->AddRef();
    *ppAllocator = m_pAllocator;
    return S_OK;
}

STDMETHODIMP CBaseInputPin::NotifyAllocator(IMemAllocator* pAllocator, BOOL bReadOnly) {
    CheckPointer(pAllocator, E_POINTER);
    CAutoLock lock(m_pLock);
    // This comes before the release of the old allocator because both may be the same object. If
    // the pin held its last reference, the count runs 1, 2, 1 instead of dropping to 0.
    pAllocator->AddRef();
    if (m_pAllocator != NULL) {
        m_pAllocator->Release();
    }
    m_pAllocator = pAllocator;
    m_bReadOnly = bReadOnly;
    return S_OK;
}

STDMETHODIMP CBaseInputPin::GetAllocatorRequirements(ALLOCATOR_PROPERTIES* pProps) {
    // The pin has no wishes about buffers. CBaseOutputPin::DecideAllocator ignores this result and
    // goes on with a zeroed request.
    return E_NOTIMPL;
}

STDMETHODIMP CBaseInputPin::Receive(IMediaSample* pSample) {
    CheckPointer(pSample, E_POINTER);
    return CheckStreaming();
}

STDMETHODIMP CBaseInputPin::ReceiveMultiple(IMediaSample** pSamples, LONG nSamples,
                                            LONG* nSamplesProcessed) {
    CheckPointer(pSamples, E_POINTER);
    CheckPointer(nSamplesProcessed, E_POINTER);
    HRESULT hr = S_OK;
    *nSamplesProcessed = 0;
    while (*nSamplesProcessed < nSamples) {
        hr = Receive(pSamples[*nSamplesProcessed]);
        // S_FALSE ends the batch as well as an error does. If the third of 5 samples is refused,
        // the count stays at 2 and the caller gets that sample's result.
        if (hr != S_OK) {
            break;
        }
        ++*nSamplesProcessed;
    }
    return hr;
}

STDMETHODIMP CBaseInputPin::ReceiveCanBlock() {
    // Receive may block unless every output pin of the filter passes samples
    // on to a pin that never blocks; a filter without outputs renders, and
    // rendering may wait.
    const int cPins = m_pFilter->GetPinCount();
    int cOutputPins = 0;
    for (int c = 0; c < cPins; ++c) {
        CBasePin* pPin = m_pFilter->GetPin(c);
        PIN_DIRECTION pd;
        if (pPin == NULL || FAILED(pPin->QueryDirection(&pd)) || pd != PINDIR_OUTPUT) {
            continue;
        }
        ++cOutputPins;
        IPin* pConnected = NULL;
        if (FAILED(pPin->ConnectedTo(&pConnected))) {
            // An output pin that can't name its peer is answered with S_OK, meaning that Receive
            // may block.
            return S_OK;
        }
        IMemInputPin* pInput = NULL;
        HRESULT hr =
            pConnected->QueryInterface(IID_IMemInputPin, reinterpret_cast<void**>(&pInput));
        pConnected->Release();
        if (FAILED(hr)) {
            return S_OK;
        }
        hr = pInput->ReceiveCanBlock();
        pInput->Release();
        // Only a plain S_FALSE rules out blocking; an error from the peer counts as a possible
        // block.
        if (hr != S_FALSE) {
            return S_OK;
        }
    }
    return cOutputPins == 0 ? S_OK : S_FALSE;
}

STDMETHODIMP CBaseInputPin::BeginFlush() {
    CAutoLock lock(m_pLock);
    m_bFlushing = TRUE;
    return S_OK;
}

STDMETHODIMP CBaseInputPin::EndFlush() {
    CAutoLock lock(m_pLock);
    m_bFlushing = FALSE;
    // A run-time error is forgotten with the flush, so samples can be accepted again afterwards.
    m_bRunTimeError = false;
    return S_OK;
}

HRESULT CBaseInputPin::BreakConnect() {
    if (m_pAllocator != NULL) {
        m_pAllocator->Decommit();
        m_pAllocator->Release();
        m_pAllocator = NULL;
    }
    return S_OK;
}

HRESULT CBaseInputPin::Inactive() {
    m_bRunTimeError = false;
    if (m_pAllocator == NULL) {
        return VFW_E_NO_ALLOCATOR;
    }
    // A flush still open when the pin stops ends here, or CheckStreaming would go on refusing
    // samples in the next run.
    m_bFlushing = FALSE;
    return m_pAllocator->Decommit();
}

// The order decides which reason is reported: a pin that is flushing after an error answers
// S_FALSE, not the error. Since S_FALSE passes a SUCCEEDED test, callers must compare with S_OK
// before they process a sample.
HRESULT CBaseInputPin::CheckStreaming() {
    if (!IsConnected()) {
        return VFW_E_NOT_CONNECTED;
    }
    if (IsStopped()) {
        return VFW_E_WRONG_STATE;
    }
    if (m_bFlushing) {
        return S_FALSE;
    }
    if (m_bRunTimeError) {
        return VFW_E_RUNTIME_ERROR;
    }
    return S_OK;
}
