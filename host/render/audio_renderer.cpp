/*
 * Serves as the graph's clock and answers its position from what the sink says has been heard,
 * while the other seeking calls go to the connected output pin. The clock and the advisor read the
 * same sink time, so an advise is measured on the time line that GetTime reports. The sink is held
 * as a plain pointer and must stay valid while the filter is in use.
 */
#include "audio_renderer.h"

#include <limits>
#include <new>

namespace tavik::render {

// The constructor gets the same phr and can report a failure through it, so it is set to S_OK
// first. The nothrow new turns a lack of memory into a null pointer, which Created receives along
// with phr.
CAudioRenderer* CAudioRenderer::Create(LPCWSTR pName, REFCLSID clsid, AudioSink* pSink,
                                       HRESULT* phr) {
    *phr = S_OK;
    return static_cast<CAudioRenderer*>(
        Created(new (std::nothrow) CAudioRenderer(pName, clsid, pSink, phr), phr));
}

// The advisor's callback captures the sink pointer rather than this, so reading the time does not
// go through the filter.
CAudioRenderer::CAudioRenderer(LPCWSTR pName, REFCLSID clsid, AudioSink* pSink, HRESULT* phr)
    : CRenderer(pName, clsid, pSink, phr),
      m_pSink(pSink),
      m_advisor([pSink] { return pSink->HeardTime(); }) {}

CAudioRenderer::~CAudioRenderer() = default;

// Each cast picks the base whose method table the caller expects; with several COM bases, a plain
// this would not name one of them.
STDMETHODIMP CAudioRenderer::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (riid == IID_IReferenceClock) return GetInterface(static_cast<IReferenceClock*>(this), ppv);
    if (riid == IID_IMediaSeeking) return GetInterface(static_cast<IMediaSeeking*>(this), ppv);
    return CRenderer::NonDelegatingQueryInterface(riid, ppv);
}

// IReferenceClock

STDMETHODIMP CAudioRenderer::GetTime(REFERENCE_TIME* pTime) {
    CheckPointer(pTime, E_POINTER);
    *pTime = m_pSink->HeardTime();
    return S_OK;
}

STDMETHODIMP CAudioRenderer::AdviseTime(REFERENCE_TIME baseTime, REFERENCE_TIME streamTime,
                                        HEVENT hEvent, DWORD_PTR* pdwAdviseCookie) {
    // The cookie is cleared before the times are checked, so a call refused for a negative time
    // leaves 0 and not an old value.
    CheckPointer(pdwAdviseCookie, E_POINTER);
    *pdwAdviseCookie = 0;
    if (baseTime < 0 || streamTime < 0) return E_INVALIDARG;
    // A sum past the largest time is a time the clock never reaches.
    const REFERENCE_TIME time = streamTime > std::numeric_limits<REFERENCE_TIME>::max() - baseTime
                                    ? std::numeric_limits<REFERENCE_TIME>::max()
                                    : baseTime + streamTime;
    // The sum was compared by subtraction, which cannot overflow because baseTime is not negative
    // here. 10,000,000 and 5,000,000 give an advise at 15,000,000; a base 5 below the largest time
    // with a stream time of 10 gives the largest time.
    return m_advisor.AdviseTime(time, hEvent, pdwAdviseCookie);
}

// Our platform layer has no semaphores to release.
STDMETHODIMP CAudioRenderer::AdvisePeriodic(REFERENCE_TIME startTime, REFERENCE_TIME periodTime,
                                            HSEMAPHORE hSemaphore, DWORD_PTR* pdwAdviseCookie) {
    CheckPointer(pdwAdviseCookie, E_POINTER);
    *pdwAdviseCookie = 0;
    return E_NOTIMPL;
}

STDMETHODIMP CAudioRenderer::Unadvise(DWORD_PTR dwAdviseCookie) {
    return m_advisor.Unadvise(dwAdviseCookie);
}

// IMediaSeeking

HRESULT CAudioRenderer::Upstream(IMediaSeeking** ppSeeking) {
    // The peer is used without being released here. The interface that QueryInterface hands out
    // carries its own reference, which the caller must release.
    IPin* peer = InputPin()->GetConnected();
    if (peer == NULL) return VFW_E_NOT_CONNECTED;
    return peer->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(ppSeeking));
}

// Answered here and not upstream, because the pin upstream can be ahead of the listener by all the
// audio still buffered. It therefore works without a connection too.
STDMETHODIMP CAudioRenderer::GetCurrentPosition(LONGLONG* pCurrent) {
    CheckPointer(pCurrent, E_POINTER);
    *pCurrent = m_pSink->Position();
    return S_OK;
}

// Must be the whole body of a method: it declares locals and returns from the method. The result
// is kept in hr so that the reference from Upstream is released before returning. When there is no
// connection or no seeking upstream, that failure is returned and the call is not made.
#define TAVIK_PASS_UPSTREAM(call)                                               \
    IMediaSeeking* upstream = NULL;                                             \
    if (const HRESULT found = Upstream(&upstream); FAILED(found)) return found; \
    const HRESULT hr = upstream->call;                                          \
    upstream->Release();                                                        \
    return hr

STDMETHODIMP CAudioRenderer::GetCapabilities(DWORD* pCapabilities) {
    TAVIK_PASS_UPSTREAM(GetCapabilities(pCapabilities));
}
STDMETHODIMP CAudioRenderer::CheckCapabilities(DWORD* pCapabilities) {
    TAVIK_PASS_UPSTREAM(CheckCapabilities(pCapabilities));
}
STDMETHODIMP CAudioRenderer::IsFormatSupported(const GUID* pFormat) {
    TAVIK_PASS_UPSTREAM(IsFormatSupported(pFormat));
}
STDMETHODIMP CAudioRenderer::QueryPreferredFormat(GUID* pFormat) {
    TAVIK_PASS_UPSTREAM(QueryPreferredFormat(pFormat));
}
STDMETHODIMP CAudioRenderer::GetTimeFormat(GUID* pFormat) {
    TAVIK_PASS_UPSTREAM(GetTimeFormat(pFormat));
}
STDMETHODIMP CAudioRenderer::IsUsingTimeFormat(const GUID* pFormat) {
    TAVIK_PASS_UPSTREAM(IsUsingTimeFormat(pFormat));
}
STDMETHODIMP CAudioRenderer::SetTimeFormat(const GUID* pFormat) {
    TAVIK_PASS_UPSTREAM(SetTimeFormat(pFormat));
}
STDMETHODIMP CAudioRenderer::GetDuration(LONGLONG* pDuration) {
    TAVIK_PASS_UPSTREAM(GetDuration(pDuration));
}
STDMETHODIMP CAudioRenderer::GetStopPosition(LONGLONG* pStop) {
    TAVIK_PASS_UPSTREAM(GetStopPosition(pStop));
}
STDMETHODIMP CAudioRenderer::ConvertTimeFormat(LONGLONG* pTarget, const GUID* pTargetFormat,
                                               LONGLONG Source, const GUID* pSourceFormat) {
    TAVIK_PASS_UPSTREAM(ConvertTimeFormat(pTarget, pTargetFormat, Source, pSourceFormat));
}
// Nothing in the sink changes here. Its position moves to the new place only when its OnNewSegment
// is called.
STDMETHODIMP CAudioRenderer::SetPositions(LONGLONG* pCurrent, DWORD dwCurrentFlags, LONGLONG* pStop,
                                          DWORD dwStopFlags) {
    TAVIK_PASS_UPSTREAM(SetPositions(pCurrent, dwCurrentFlags, pStop, dwStopFlags));
}
// The current position in this pair is the upstream pin's answer, so it can differ from
// GetCurrentPosition, which tells what was heard.
STDMETHODIMP CAudioRenderer::GetPositions(LONGLONG* pCurrent, LONGLONG* pStop) {
    TAVIK_PASS_UPSTREAM(GetPositions(pCurrent, pStop));
}
STDMETHODIMP CAudioRenderer::GetAvailable(LONGLONG* pEarliest, LONGLONG* pLatest) {
    TAVIK_PASS_UPSTREAM(GetAvailable(pEarliest, pLatest));
}
STDMETHODIMP CAudioRenderer::SetRate(double dRate) {
    TAVIK_PASS_UPSTREAM(SetRate(dRate));
}
STDMETHODIMP CAudioRenderer::GetRate(double* pdRate) {
    TAVIK_PASS_UPSTREAM(GetRate(pdRate));
}
STDMETHODIMP CAudioRenderer::GetPreroll(LONGLONG* pllPreroll) {
    TAVIK_PASS_UPSTREAM(GetPreroll(pllPreroll));
}

#undef TAVIK_PASS_UPSTREAM

}  // namespace tavik::render
