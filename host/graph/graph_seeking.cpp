// The graph's IMediaSeeking: every call goes to the source's output pin.
#include "filter_graph.h"

#include "pins.h"

namespace tavik::graph {

// Filters are asked in the order they were added, so where two have seeking output pins, the one
// added first gets every call. Nothing is cached: each call searches again and so sees filters
// that have joined or left since.
HRESULT FilterGraph::SourceSeeking(ComPtr<IMediaSeeking>* seeking) const {
    const std::vector<ComPtr<IBaseFilter>> filters = MemberFilters();
    for (const ComPtr<IBaseFilter>& filter : filters) {
        std::vector<ComPtr<IPin>> pins;
        const HRESULT hr = PinsOf(filter.Get(), PINDIR_OUTPUT, &pins);
        // A filter that cannot list its pins ends the search, since passing over it could hand the
        // call to a later filter's pin.
        if (FAILED(hr)) return hr;
        for (const ComPtr<IPin>& pin : pins) {
            if (SUCCEEDED(pin.As(IID_IMediaSeeking, seeking))) return S_OK;
        }
    }
    return E_NOINTERFACE;
}

// Declares seeking in the caller's scope, so it fits once in a function and must be the last
// statement there. Arguments go through unchecked, which leaves null pointers for the pin to
// judge.
#define TAVIK_FORWARD_SEEKING(call)                                                 \
    ComPtr<IMediaSeeking> seeking;                                                  \
    if (const HRESULT found = SourceSeeking(&seeking); FAILED(found)) return found; \
    return seeking->call

STDMETHODIMP FilterGraph::GetCapabilities(DWORD* pCapabilities) {
    TAVIK_FORWARD_SEEKING(GetCapabilities(pCapabilities));
}
STDMETHODIMP FilterGraph::CheckCapabilities(DWORD* pCapabilities) {
    TAVIK_FORWARD_SEEKING(CheckCapabilities(pCapabilities));
}
STDMETHODIMP FilterGraph::IsFormatSupported(const GUID* pFormat) {
    TAVIK_FORWARD_SEEKING(IsFormatSupported(pFormat));
}
STDMETHODIMP FilterGraph::QueryPreferredFormat(GUID* pFormat) {
    TAVIK_FORWARD_SEEKING(QueryPreferredFormat(pFormat));
}
STDMETHODIMP FilterGraph::GetTimeFormat(GUID* pFormat) {
    TAVIK_FORWARD_SEEKING(GetTimeFormat(pFormat));
}
STDMETHODIMP FilterGraph::IsUsingTimeFormat(const GUID* pFormat) {
    TAVIK_FORWARD_SEEKING(IsUsingTimeFormat(pFormat));
}
// The format lives in the pin. The graph keeps no copy, so positions passed to the other calls are
// in whatever format the pin holds.
STDMETHODIMP FilterGraph::SetTimeFormat(const GUID* pFormat) {
    TAVIK_FORWARD_SEEKING(SetTimeFormat(pFormat));
}
STDMETHODIMP FilterGraph::GetDuration(LONGLONG* pDuration) {
    TAVIK_FORWARD_SEEKING(GetDuration(pDuration));
}
STDMETHODIMP FilterGraph::GetStopPosition(LONGLONG* pStop) {
    TAVIK_FORWARD_SEEKING(GetStopPosition(pStop));
}
STDMETHODIMP FilterGraph::GetCurrentPosition(LONGLONG* pCurrent) {
    ComPtr<IMediaSeeking> seeking;
    if (const HRESULT found = SourceSeeking(&seeking); FAILED(found)) return found;
    const HRESULT asked = seeking->GetCurrentPosition(pCurrent);
    // Only E_NOTIMPL opens the way to the renderers; success or another failure from the pin is
    // the final answer.
    if (asked != E_NOTIMPL) return asked;
    std::vector<ComPtr<IBaseFilter>> filters = MemberFilters();
    for (const ComPtr<IBaseFilter>& filter : filters) {
        bool renderer = false;
        ComPtr<IMediaSeeking> played;
        // The first renderer that offers seeking decides, even if its own call fails. Unlike in
        // SourceSeeking, a filter that cannot list its pins is passed over.
        if (SUCCEEDED(IsRenderer(filter.Get(), &renderer)) && renderer &&
            SUCCEEDED(filter.As(IID_IMediaSeeking, &played))) {
            return played->GetCurrentPosition(pCurrent);
        }
    }
    return asked;
}
STDMETHODIMP FilterGraph::ConvertTimeFormat(LONGLONG* pTarget, const GUID* pTargetFormat,
                                            LONGLONG Source, const GUID* pSourceFormat) {
    TAVIK_FORWARD_SEEKING(ConvertTimeFormat(pTarget, pTargetFormat, Source, pSourceFormat));
}
STDMETHODIMP FilterGraph::SetPositions(LONGLONG* pCurrent, DWORD dwCurrentFlags, LONGLONG* pStop,
                                       DWORD dwStopFlags) {
    ComPtr<IMediaSeeking> seeking;
    if (const HRESULT found = SourceSeeking(&seeking); FAILED(found)) return found;
    // The source flushes and streams again from the new place, so every
    // renderer will end its stream once more.
    ResetCompletion(false);
    // The reset has to come before this call: near the end of the stream, renderers may send
    // EC_COMPLETE before it returns, and clearing afterwards would lose that.
    return seeking->SetPositions(pCurrent, dwCurrentFlags, pStop, dwStopFlags);
}
STDMETHODIMP FilterGraph::GetPositions(LONGLONG* pCurrent, LONGLONG* pStop) {
    TAVIK_FORWARD_SEEKING(GetPositions(pCurrent, pStop));
}
STDMETHODIMP FilterGraph::GetAvailable(LONGLONG* pEarliest, LONGLONG* pLatest) {
    TAVIK_FORWARD_SEEKING(GetAvailable(pEarliest, pLatest));
}
STDMETHODIMP FilterGraph::SetRate(double dRate) {
    TAVIK_FORWARD_SEEKING(SetRate(dRate));
}
STDMETHODIMP FilterGraph::GetRate(double* pdRate) {
    TAVIK_FORWARD_SEEKING(GetRate(pdRate));
}
STDMETHODIMP FilterGraph::GetPreroll(LONGLONG* pllPreroll) {
    TAVIK_FORWARD_SEEKING(GetPreroll(pllPreroll));
}

#undef TAVIK_FORWARD_SEEKING

}  // namespace tavik::graph
