/*
 * Implements the sending end of a connection. CheckConnect obtains the peer's IMemInputPin,
 * CompleteConnect uses it to agree on an allocator, and BreakConnect gives both back. Active and
 * Inactive commit and decommit that allocator; in between, buffers come from GetDeliveryBuffer and
 * leave through Deliver. Samples go through m_pInputPin, while end of stream, flushes and new
 * segments go through m_Connected.
 */
#include <streams.h>

CBaseOutputPin::CBaseOutputPin(LPCWSTR pObjectName, CBaseFilter* pFilter, CCritSec* pLock,
                               HRESULT* phr, LPCWSTR pName)
    : CBasePin(pObjectName, pFilter, pLock, phr, pName, PINDIR_OUTPUT),
      m_pAllocator(NULL),
      m_pInputPin(NULL) {}

// Needs a CheckConnect that succeeded before, because DecideAllocator uses m_pInputPin without a
// null test.
HRESULT CBaseOutputPin::CompleteConnect(IPin* pReceivePin) {
    return DecideAllocator(m_pInputPin, &m_pAllocator);
}

HRESULT CBaseOutputPin::CheckConnect(IPin* pPin) {
    const HRESULT hr = CBasePin::CheckConnect(pPin);
    if (FAILED(hr)) {
        return hr;
    }
    // A peer without IMemInputPin fails the connection here. The reference gained is held until
    // BreakConnect.
    return pPin->QueryInterface(IID_IMemInputPin, reinterpret_cast<void**>(&m_pInputPin));
}

HRESULT CBaseOutputPin::BreakConnect() {
    if (m_pAllocator != NULL) {
        const HRESULT hr = m_pAllocator->Decommit();
        if (FAILED(hr)) {
            return hr;
        }
        m_pAllocator->Release();
        m_pAllocator = NULL;
    }
    if (m_pInputPin != NULL) {
        m_pInputPin->Release();
        m_pInputPin = NULL;
    }
    return S_OK;
}

HRESULT CBaseOutputPin::Active() {
    if (m_pAllocator == NULL) {
        return VFW_E_NO_ALLOCATOR;
    }
    return m_pAllocator->Commit();
}

HRESULT CBaseOutputPin::Inactive() {
    if (m_pAllocator == NULL) {
        return VFW_E_NO_ALLOCATOR;
    }
    return m_pAllocator->Decommit();
}

// Tries the downstream pin's allocator first and then one from InitAllocator. On success *ppAlloc
// keeps its reference for the caller; on failure it is null.
HRESULT CBaseOutputPin::DecideAllocator(IMemInputPin* pPin, IMemAllocator** ppAlloc) {
    *ppAlloc = NULL;
    // What the downstream pin asks for; each allocator tried is sized from
    // this request as it was asked, not as an earlier try left it.
    ALLOCATOR_PROPERTIES required = {};
    // The result is ignored on purpose: a pin that doesn't implement the call, such as
    // CBaseInputPin, leaves the zeroed request as it is.
    pPin->GetAllocatorRequirements(&required);
    if (required.cbAlign == 0) {
        // An alignment of 1 puts no demand on addresses, whereas 0 is not a usable alignment.
        required.cbAlign = 1;
    }
    // The peer is told of an allocator only after DecideBufferSize has accepted it. FALSE says
    // that the samples are not read-only.
    auto offer = [&](IMemAllocator* pAlloc) {
        ALLOCATOR_PROPERTIES prop = required;
        const HRESULT hr = DecideBufferSize(pAlloc, &prop);
        return SUCCEEDED(hr) ? pPin->NotifyAllocator(pAlloc, FALSE) : hr;
    };
    // Setting the pointer to null after the release lets the second try start empty and leaves no
    // stale pointer after a failure.
    auto drop = [ppAlloc]() {
        if (*ppAlloc != NULL) {
            (*ppAlloc)->Release();
            *ppAlloc = NULL;
        }
    };

    HRESULT hr = pPin->GetAllocator(ppAlloc);
    if (SUCCEEDED(hr)) {
        hr = offer(*ppAlloc);
        if (SUCCEEDED(hr)) {
            return S_OK;
        }
    }
    drop();

    hr = InitAllocator(ppAlloc);
    if (SUCCEEDED(hr)) {
        hr = offer(*ppAlloc);
        if (SUCCEEDED(hr)) {
            return S_OK;
        }
    }
    drop();
    // If both tries fail, the caller sees the error of the second one.
    return hr;
}

HRESULT CBaseOutputPin::InitAllocator(IMemAllocator** ppAlloc) {
    return CMemAllocator::Create(NAME("Output pin allocator"), ppAlloc);
}

HRESULT CBaseOutputPin::GetDeliveryBuffer(IMediaSample** ppSample, REFERENCE_TIME* pStartTime,
                                          REFERENCE_TIME* pEndTime, DWORD dwFlags) {
    if (m_pAllocator == NULL) {
        return E_NOINTERFACE;
    }
    // The allocator gives out buffers only while committed, so Active has to come first.
    return m_pAllocator->GetBuffer(ppSample, pStartTime, pEndTime, dwFlags);
}

HRESULT CBaseOutputPin::Deliver(IMediaSample* pSample) {
    if (m_pInputPin == NULL) {
        return VFW_E_NOT_CONNECTED;
    }
    // The peer's result is passed on unchanged, so S_FALSE from a flushing input pin reaches the
    // caller.
    return m_pInputPin->Receive(pSample);
}

HRESULT CBaseOutputPin::DeliverEndOfStream() {
    if (m_Connected == NULL) {
        return VFW_E_NOT_CONNECTED;
    }
    return m_Connected->EndOfStream();
}

HRESULT CBaseOutputPin::DeliverBeginFlush() {
    if (m_Connected == NULL) {
        return VFW_E_NOT_CONNECTED;
    }
    return m_Connected->BeginFlush();
}

HRESULT CBaseOutputPin::DeliverEndFlush() {
    if (m_Connected == NULL) {
        return VFW_E_NOT_CONNECTED;
    }
    return m_Connected->EndFlush();
}

HRESULT CBaseOutputPin::DeliverNewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop,
                                          double dRate) {
    if (m_Connected == NULL) {
        return VFW_E_NOT_CONNECTED;
    }
    return m_Connected->NewSegment(tStart, tStop, dRate);
}

// Stream calls are made on input pins; an output pin sends them on with its Deliver methods and
// refuses to receive them, here and in the two flush calls below.
STDMETHODIMP CBaseOutputPin::EndOfStream() {
    return E_UNEXPECTED;
}

STDMETHODIMP CBaseOutputPin::BeginFlush() {
    return E_UNEXPECTED;
}

STDMETHODIMP CBaseOutputPin::EndFlush() {
    return E_UNEXPECTED;
}
