#include "test_sink.h"

#include <chrono>
#include <new>

namespace tavik::test {
namespace {

// {6F1C2B9A-3D4E-4F50-8A61-7B8C9DAEBFC0}
const CLSID CLSID_TestSink = {
    0x6F1C2B9A, 0x3D4E, 0x4F50, {0x8A, 0x61, 0x7B, 0x8C, 0x9D, 0xAE, 0xBF, 0xC0}};

// A memory allocator that reports less than it was asked for, makes less
// than it reports, or refuses.
class CShortAllocator : public CMemAllocator {
  public:
    CShortAllocator(const SinkOptions& options, HRESULT* phr)
        : CMemAllocator(NAME("Test sink allocator"), NULL, phr), m_options(options) {}

    STDMETHODIMP SetProperties(ALLOCATOR_PROPERTIES* pRequest,
                               ALLOCATOR_PROPERTIES* pActual) override {
        if (FAILED(m_options.setPropertiesFailure)) {
            return m_options.setPropertiesFailure;
        }
        // The caller's request stays as it was; a copy is shrunk. With no alignment rounding, a
        // request of 4096 and bufferShortBy 100 makes buffers of 3996 and reports 4096, while
        // grantShortBy 100 makes 4096 and reports 3996.
        ALLOCATOR_PROPERTIES made = *pRequest;
        made.cbBuffer -= m_options.bufferShortBy;
        const HRESULT hr = CMemAllocator::SetProperties(&made, pActual);
        if (SUCCEEDED(hr)) {
            pActual->cbBuffer += m_options.bufferShortBy - m_options.grantShortBy;
        }
        return hr;
    }

  private:
    // A copy, because a source may keep its reference to the allocator after the sink is gone.
    const SinkOptions m_options;
};

}  // namespace

// The pin

CTestSinkPin::CTestSinkPin(CTestSink* pSink, CCritSec* pLock, HRESULT* phr)
    : CRecordingInputPin(NAME("Test sink pin"), pSink, pLock, phr), m_pSink(pSink) {}

// The major type alone decides. The base classes take S_FALSE as a refusal.
HRESULT CTestSinkPin::CheckMediaType(const CMediaType* pmt) {
    return *pmt->Type() == MEDIATYPE_Audio ? S_OK : S_FALSE;
}

// The pin proposes no types of its own, so the source has to offer one.
HRESULT CTestSinkPin::GetMediaType(int iPosition, CMediaType* pMediaType) {
    return iPosition < 0 ? E_INVALIDARG : VFW_S_NO_MORE_ITEMS;
}

STDMETHODIMP CTestSinkPin::GetAllocator(IMemAllocator** ppAllocator) {
    CheckPointer(ppAllocator, E_POINTER);
    *ppAllocator = NULL;
    const SinkOptions& options = m_pSink->m_options;
    if (!options.ownAllocator) {
        return VFW_E_NO_ALLOCATOR;
    }
    if (options.grantShortBy == 0 && options.bufferShortBy == 0 &&
        SUCCEEDED(options.setPropertiesFailure)) {
        return CBaseInputPin::GetAllocator(ppAllocator);
    }
    HRESULT hr = S_OK;
    CShortAllocator* pAlloc = new (std::nothrow) CShortAllocator(options, &hr);
    if (pAlloc == NULL) {
        return E_OUTOFMEMORY;
    }
    // A new base class object counts zero references; this one is the caller's.
    pAlloc->AddRef();
    *ppAllocator = pAlloc;
    return S_OK;
}

STDMETHODIMP CTestSinkPin::GetAllocatorRequirements(ALLOCATOR_PROPERTIES* pProps) {
    CheckPointer(pProps, E_POINTER);
    *pProps = ALLOCATOR_PROPERTIES{};
    pProps->cBuffers = m_pSink->m_options.requestedBuffers;
    return S_OK;
}

HRESULT CTestSinkPin::Admit(IMediaSample*) {
    return m_pSink->WaitWhileHeld();
}

STDMETHODIMP CTestSinkPin::EndOfStream() {
    const HRESULT hr = CRecordingInputPin::EndOfStream();
    std::function<void()> action;
    {
        std::lock_guard<std::mutex> hold(m_pSink->m_lock);
        action.swap(m_pSink->m_onEndOfStream);
    }
    if (action) {
        action();
    }
    return hr;
}

void CTestSinkPin::OnBeginFlush() {
    m_pSink->SetFlushing(true);
}

void CTestSinkPin::OnEndFlush() {
    m_pSink->SetFlushing(false);
}

// The filter

CTestSink* CTestSink::Create(const SinkOptions& options) {
    HRESULT hr = S_OK;
    CTestSink* pSink = new CTestSink(options, &hr);
    pSink->NonDelegatingAddRef();
    return pSink;
}

CTestSink::CTestSink(const SinkOptions& options, HRESULT* phr)
    : CBaseFilter(NAME("Test sink"), NULL, &m_csFilter, CLSID_TestSink),
      m_options(options),
      m_pin(this, &m_csFilter, phr) {}

CBasePin* CTestSink::GetPin(int n) {
    return n == 0 ? &m_pin : NULL;
}

// The flag is set and the waiters woken before the base class stops the pin, so that a held
// Receive is not left waiting through it.
STDMETHODIMP CTestSink::Stop() {
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_stopped = true;
    }
    m_changed.notify_all();
    return CBaseFilter::Stop();
}

// Cleared before the base class activates the pin; a sample arriving while m_stopped is still set
// could not be held.
STDMETHODIMP CTestSink::Pause() {
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_stopped = false;
    }
    return CBaseFilter::Pause();
}

// Names the base class's GetAllocator to get past the pin's override, which could refuse or build
// a fresh allocator.
ALLOCATOR_PROPERTIES CTestSink::AgreedAllocator() {
    ALLOCATOR_PROPERTIES props = {};
    IMemAllocator* pAlloc = NULL;
    // The source notifies the allocator it chose, its own or this pin's.
    if (SUCCEEDED(m_pin.CBaseInputPin::GetAllocator(&pAlloc))) {
        pAlloc->GetProperties(&props);
        pAlloc->Release();
    }
    return props;
}

HRESULT CTestSink::WaitWhileHeld() {
    std::unique_lock<std::mutex> hold(m_lock);
    if (!m_hold) {
        return S_OK;
    }
    // Counted and announced before the wait, so that WaitForHeldReceive sees it; the wait itself
    // releases m_lock.
    ++m_heldReceives;
    m_changed.notify_all();
    m_changed.wait(hold, [this] { return !m_hold || m_flushing || m_stopped; });
    --m_heldReceives;
    // A flush or stop outranks a release that came at the same time.
    return m_flushing || m_stopped ? S_FALSE : S_OK;
}

void CTestSink::SetFlushing(bool flushing) {
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_flushing = flushing;
    }
    m_changed.notify_all();
}

void CTestSink::HoldReceive(bool hold) {
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_hold = hold;
    }
    m_changed.notify_all();
}

bool CTestSink::WaitForHeldReceive(DWORD timeoutMs) {
    std::unique_lock<std::mutex> hold(m_lock);
    return m_changed.wait_for(hold, std::chrono::milliseconds(timeoutMs),
                              [this] { return m_heldReceives > 0; });
}

void CTestSink::OnEndOfStream(std::function<void()> action) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_onEndOfStream = std::move(action);
}

}  // namespace tavik::test
