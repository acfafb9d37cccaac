/*
 * A DirectShow filter with one input pin that takes MP3 audio and passes it to a SampleHandler.
 * Samples, end of stream and flushes go from the pin to the filter, which handles them under
 * m_csStream; Stop, Pause and Run tell the handler of the state. EC_COMPLETE is sent once the
 * stream is rendered and the filter runs, whichever comes last. Those flags are guarded by
 * m_csCompletion, which is taken inside m_csStream and never the other way round.
 */
#include "renderer.h"

#include <cstring>
#include <new>

namespace tavik::render {

CRendererInputPin::CRendererInputPin(CRenderer* pRenderer, CCritSec* pLock, HRESULT* phr)
    : CBaseInputPin(NAME("Renderer input pin"), pRenderer, pLock, phr, W("In")),
      m_pRenderer(pRenderer) {}

HRESULT CRendererInputPin::CheckMediaType(const CMediaType* pmt) {
    CheckPointer(pmt, E_POINTER);
    if (!IsEqualGUID(*pmt->Type(), MEDIATYPE_Audio)) return VFW_E_TYPE_NOT_ACCEPTED;
    if (!IsEqualGUID(*pmt->Subtype(), MEDIASUBTYPE_MPEGLAYER3)) return VFW_E_TYPE_NOT_ACCEPTED;
    if (!IsEqualGUID(*pmt->FormatType(), FORMAT_WaveFormatEx) || pmt->Format() == NULL ||
        pmt->FormatLength() < sizeof(WAVEFORMATEX)) {
        return VFW_E_TYPE_NOT_ACCEPTED;
    }
    return S_OK;
}

// The pin proposes no types of its own; CheckMediaType judges those that the other side offers.
HRESULT CRendererInputPin::GetMediaType(int iPosition, CMediaType* pMediaType) {
    return iPosition < 0 ? E_INVALIDARG : VFW_S_NO_MORE_ITEMS;
}

STDMETHODIMP CRendererInputPin::Receive(IMediaSample* pSample) {
    const HRESULT hr = CBaseInputPin::Receive(pSample);
    // The base class answers S_FALSE during a flush, which is a success code, so the test is for
    // S_OK alone.
    if (hr != S_OK) return hr;
    return m_pRenderer->OnSample(pSample);
}

STDMETHODIMP CRendererInputPin::EndOfStream() {
    if (IsFlushing()) return S_OK;
    m_pRenderer->OnEndOfStream();
    return S_OK;
}

// The base class first marks the pin as flushing, so that new samples are refused. The handler is
// then told without m_csStream, since a sample or the wait at the end of the stream may be holding
// it; OnFlush needs that lock and waits for it.
STDMETHODIMP CRendererInputPin::BeginFlush() {
    const HRESULT hr = CBaseInputPin::BeginFlush();
    m_pRenderer->m_pHandler->OnBeginFlush();
    m_pRenderer->OnFlush();
    return hr;
}

// The handler is told while the pin still refuses samples, so the first new one cannot overtake
// the news.
STDMETHODIMP CRendererInputPin::EndFlush() {
    m_pRenderer->m_pHandler->OnEndFlush();
    return CBaseInputPin::EndFlush();
}

STDMETHODIMP CRendererInputPin::NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop,
                                           double dRate) {
    CBasePin::NewSegment(tStart, tStop, dRate);
    CAutoLock hold(&m_pRenderer->m_csStream);
    m_pRenderer->m_pHandler->OnNewSegment(tStart);
    return S_OK;
}

HRESULT CRendererInputPin::AgreedAllocator(ALLOCATOR_PROPERTIES* pProps) {
    CheckPointer(pProps, E_POINTER);
    CAutoLock hold(m_pLock);
    if (m_pAllocator == NULL) return VFW_E_NO_ALLOCATOR;
    return m_pAllocator->GetProperties(pProps);
}

HRESULT CRendererInputPin::AgreedWaveFormat(WAVEFORMATEX* pFormat) {
    CheckPointer(pFormat, E_POINTER);
    CAutoLock hold(m_pLock);
    if (!IsConnected()) return VFW_E_NOT_CONNECTED;
    // CheckMediaType accepted only types with a block this large.
    std::memcpy(pFormat, m_mt.Format(), sizeof(WAVEFORMATEX));
    return S_OK;
}

CRenderer* CRenderer::Create(LPCWSTR pName, REFCLSID clsid, SampleHandler* pHandler, HRESULT* phr) {
    *phr = S_OK;
    return Created(new (std::nothrow) CRenderer(pName, clsid, pHandler, phr), phr);
}

// A new filter starts with no references, so a failed one is deleted directly; a good one is
// returned with one reference, which the caller releases.
CRenderer* CRenderer::Created(CRenderer* renderer, HRESULT* phr) {
    if (renderer == NULL) {
        *phr = E_OUTOFMEMORY;
        return NULL;
    }
    if (FAILED(*phr)) {
        delete renderer;
        return NULL;
    }
    renderer->AddRef();
    return renderer;
}

CRenderer::CRenderer(LPCWSTR pName, REFCLSID clsid, SampleHandler* pHandler, HRESULT* phr)
    : CBaseFilter(pName, NULL, &m_csFilter, clsid, phr),
      m_pHandler(pHandler),
      m_pin(this, &m_csFilter, phr) {}

CBasePin* CRenderer::GetPin(int n) {
    return n == 0 ? &m_pin : NULL;
}

STDMETHODIMP CRenderer::Stop() {
    SetRunning(false);
    m_pHandler->OnStateChange(State_Stopped);
    return CBaseFilter::Stop();
}

STDMETHODIMP CRenderer::Pause() {
    // Only a start from the stopped state begins a new stream. A pause while running keeps the end
    // already seen.
    if (IsStopped()) {
        CAutoLock hold(&m_csStream);
        StartStream();
    }
    const HRESULT hr = CBaseFilter::Pause();
    if (FAILED(hr)) return hr;
    SetRunning(false);
    m_pHandler->OnStateChange(State_Paused);
    return hr;
}

STDMETHODIMP CRenderer::Run(REFERENCE_TIME tStart) {
    const HRESULT hr = CBaseFilter::Run(tStart);
    if (FAILED(hr)) return hr;
    m_pHandler->OnStateChange(State_Running);
    // The stream may have ended while the filter was paused.
    SetRunning(true);
    return hr;
}

void CRenderer::SetRunning(bool running) {
    CAutoLock hold(&m_csCompletion);
    m_bRunning = running;
    if (m_bRunning && m_bRendered) ReportCompletion();
}

HRESULT CRenderer::StreamFailure() {
    CAutoLock hold(&m_csStream);
    return m_hrFailure;
}

// The caller holds m_csStream. A failure in m_hrFailure is kept, so samples are still refused with
// it after a flush or a restart.
void CRenderer::StartStream() {
    m_bEndOfStream = false;
    CAutoLock hold(&m_csCompletion);
    m_bRendered = false;
    m_bCompletionSent = false;
}

// Called with m_csCompletion held. Without the flag each Run after a pause would report the same
// end again.
void CRenderer::ReportCompletion() {
    if (m_bCompletionSent) return;
    m_bCompletionSent = true;
    NotifyEvent(EC_COMPLETE, S_OK, 0);
}

HRESULT CRenderer::OnSample(IMediaSample* pSample) {
    CAutoLock hold(&m_csStream);
    // A flush that began after the pin's own check has emptied the stream
    // this sample belongs to; the handler may already have started anew.
    if (m_pin.IsFlushing()) return S_FALSE;
    if (FAILED(m_hrFailure)) return m_hrFailure;
    if (m_bEndOfStream) return VFW_E_SAMPLE_REJECTED_EOS;
    BYTE* data = NULL;
    HRESULT hr = pSample->GetPointer(&data);
    if (SUCCEEDED(hr)) hr = m_pHandler->OnSample(data, pSample->GetActualDataLength());
    if (FAILED(hr)) Abort(hr);
    return hr;
}

void CRenderer::Abort(HRESULT hr) {
    m_hrFailure = hr;
    NotifyEvent(EC_ERRORABORT, hr, 0);
}

void CRenderer::OnEndOfStream() {
    CAutoLock hold(&m_csStream);
    if (m_bEndOfStream) return;
    m_bEndOfStream = true;
    m_pHandler->OnEndOfStream();
    const HRESULT rendered = m_pHandler->WaitUntilRendered();
    if (FAILED(rendered)) {
        // Success codes other than S_OK, such as S_FALSE, lead to neither an abort nor a
        // completion.
        Abort(rendered);
    } else if (rendered == S_OK) {
        CAutoLock hold(&m_csCompletion);
        m_bRendered = true;
        if (m_bRunning) ReportCompletion();
    }
}

void CRenderer::OnFlush() {
    CAutoLock hold(&m_csStream);
    // A flush starts the stream anew: it will end, and be reported, again.
    StartStream();
    m_pHandler->OnFlush();
}

}  // namespace tavik::render
