// A filter graph of our own, as small as a command-line player needs: it
// holds the filters, connects pins directly, moves every filter through
// Stopped, Paused and Running in DirectShow's order, collects the events the
// filters send, and hands seeking to the source's output pin.
//
// Documented DirectShow behaviour it follows:
// - State changes reach the filters from the renderers upstream to the
//   source, so that no filter delivers to one that is not ready yet; a Run
//   from Stopped pauses the whole graph first.
// - EC_COMPLETE reaches the application once every renderer (a filter with
//   input pins and no output pin) has sent its own; EC_ERRORABORT and
//   EC_USERABORT end the wait for completion at once.
// - The graph holds a reference on each filter it contains; a filter does not
//   hold one on the graph.
// - The sync source is the first filter, renderers first, that is a
//   reference clock (an audio renderer); every filter is given it, and Run
//   starts stream time at the clock's now, minus the stream time already
//   run before a pause. Without one, filters run as fast as data flows.
#pragma once

#include <windows.h>

#include <strmif.h>

#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "com_ptr.h"

namespace tavik::graph {

// One event a filter sent through IMediaEventSink::Notify.
struct GraphEvent {
    LONG code;
    LONG_PTR param1;
    LONG_PTR param2;
};

class FilterGraph final : public IFilterGraph, public IMediaEventSink, public IMediaSeeking {
  public:
    static ComPtr<FilterGraph> Create();

    // IUnknown
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;

    // IFilterGraph. Filters join only while the graph is stopped; a name is
    // made unique by a number when it is taken.
    STDMETHODIMP AddFilter(IBaseFilter* pFilter, LPCWSTR pName) override;
    STDMETHODIMP RemoveFilter(IBaseFilter* pFilter) override;
    STDMETHODIMP EnumFilters(IEnumFilters** ppEnum) override;
    STDMETHODIMP FindFilterByName(LPCWSTR pName, IBaseFilter** ppFilter) override;
    // Connects the two pins with the output pin's Connect; both filters must
    // be in the graph and the graph stopped.
    STDMETHODIMP ConnectDirect(IPin* ppinOut, IPin* ppinIn, const AM_MEDIA_TYPE* pmt) override;
    STDMETHODIMP Reconnect(IPin* ppin) override;
    STDMETHODIMP Disconnect(IPin* ppin) override;
    // Chooses the sync source and gives it to every filter; a pause from
    // Stopped chooses it anew. Only while stopped.
    STDMETHODIMP SetDefaultSyncSource() override;

    // IMediaEventSink
    STDMETHODIMP Notify(LONG EventCode, LONG_PTR EventParam1, LONG_PTR EventParam2) override;

    // IMediaSeeking, forwarded to the first output pin in the graph that
    // offers it; E_NOINTERFACE when none does. A change of position starts
    // the wait for completion anew. Where that pin has no current position,
    // the renderers' IMediaSeeking answers it, as DirectShow's renderers know
    // what they have played.
    STDMETHODIMP GetCapabilities(DWORD* pCapabilities) override;
    STDMETHODIMP CheckCapabilities(DWORD* pCapabilities) override;
    STDMETHODIMP IsFormatSupported(const GUID* pFormat) override;
    STDMETHODIMP QueryPreferredFormat(GUID* pFormat) override;
    STDMETHODIMP GetTimeFormat(GUID* pFormat) override;
    STDMETHODIMP IsUsingTimeFormat(const GUID* pFormat) override;
    STDMETHODIMP SetTimeFormat(const GUID* pFormat) override;
    STDMETHODIMP GetDuration(LONGLONG* pDuration) override;
    STDMETHODIMP GetStopPosition(LONGLONG* pStop) override;
    STDMETHODIMP GetCurrentPosition(LONGLONG* pCurrent) override;
    STDMETHODIMP ConvertTimeFormat(LONGLONG* pTarget, const GUID* pTargetFormat, LONGLONG Source,
                                   const GUID* pSourceFormat) override;
    STDMETHODIMP SetPositions(LONGLONG* pCurrent, DWORD dwCurrentFlags, LONGLONG* pStop,
                              DWORD dwStopFlags) override;
    STDMETHODIMP GetPositions(LONGLONG* pCurrent, LONGLONG* pStop) override;
    STDMETHODIMP GetAvailable(LONGLONG* pEarliest, LONGLONG* pLatest) override;
    STDMETHODIMP SetRate(double dRate) override;
    STDMETHODIMP GetRate(double* pdRate) override;
    STDMETHODIMP GetPreroll(LONGLONG* pllPreroll) override;

    // Graph control, as IMediaControl would offer it. Each call reaches every
    // filter, renderers first; the result is the first failure, or S_OK. A
    // Pause or Run that fails stops the graph again.
    HRESULT Pause();
    HRESULT Run();
    HRESULT Stop();
    FILTER_STATE State() const;

    // Waits until the run completes or is aborted, at most `milliseconds`
    // (INFINITE for no limit). S_OK with EC_COMPLETE, EC_ERRORABORT or
    // EC_USERABORT in `eventCode`; E_ABORT when the time ran out;
    // VFW_E_WRONG_STATE when the graph is stopped and nothing ended.
    HRESULT WaitForCompletion(DWORD milliseconds, LONG* eventCode);
    // Ends the wait as EC_USERABORT, as an application's stop button would.
    void Abort();
    // Every event received since the graph was last paused from Stopped.
    std::vector<GraphEvent> Events() const;
    // The reference clock the filters run against, or null.
    ComPtr<IReferenceClock> SyncSource() const;

    // The filters, downstream ones before those that feed them. When a
    // filter cannot list its pins the order is unknown: the call fails and
    // `ordered` holds the members as they were added.
    HRESULT FiltersDownstreamFirst(std::vector<ComPtr<IBaseFilter>>* ordered) const;

  private:
    FilterGraph() = default;
    ~FilterGraph();

    struct Member {
        ComPtr<IBaseFilter> filter;
        std::basic_string<WCHAR> name;
    };

    bool Contains(IBaseFilter* filter) const;                      // m_membersLock held
    bool ContainsPinOwner(IPin* pin) const;                        // m_membersLock held
    std::basic_string<WCHAR> UniqueName(LPCWSTR requested) const;  // m_membersLock held
    // The members' filters as they are now, each held.
    std::vector<ComPtr<IBaseFilter>> MemberFilters() const;
    // The first output pin's seeking; E_NOINTERFACE when none seeks.
    HRESULT SourceSeeking(ComPtr<IMediaSeeking>* seeking) const;
    // The filters' clock: none for every filter, e.g. before one leaves.
    void ClearSyncSource();
    // Calls `change` on every filter, renderers first; returns the first
    // failure. Without a known order it changes nothing and fails, unless
    // the change must reach every filter anyway (a stop).
    template <typename Change>
    HRESULT ChangeState(Change change, bool evenUnordered = false);
    void SetState(FILTER_STATE state);
    // Starts a new run's bookkeeping of completion.
    void ResetCompletion(bool forgetEvents);
    // Ends the run as complete once every counted renderer has ended its
    // stream; m_eventsLock held.
    void CompleteIfEveryRendererEnded();

    volatile LONG m_cRef = 1;

    mutable std::mutex m_membersLock;
    std::vector<Member> m_members;
    FILTER_STATE m_state = State_Stopped;  // m_membersLock held
    ComPtr<IReferenceClock> m_clock;       // m_membersLock held
    REFERENCE_TIME m_streamStart = 0;      // the clock's time at stream time 0; m_membersLock held
    REFERENCE_TIME m_streamPaused = 0;     // stream time run before a pause; m_membersLock held

    mutable std::mutex m_eventsLock;
    std::condition_variable m_eventsChanged;
    std::vector<GraphEvent> m_events;
    std::set<LONG_PTR> m_completedRenderers;
    size_t m_renderers = 0;
    LONG m_endCode = 0;     // 0 while the run goes on
    bool m_active = false;  // paused or running
};

}  // namespace tavik::graph
