/*
 * Holds filters as named members and drives them together through stop, pause and run. State
 * changes go through ChangeState, which takes its order from FiltersDownstreamFirst, a fresh walk
 * over the pin connections. Run counts the renderers, Notify records which have ended, and
 * WaitForCompletion sleeps until an end code is set or the graph stops. Members, state and clock
 * live under m_membersLock, events and completion under m_eventsLock. No method here takes one
 * while holding the other, and neither lock is recursive.
 */
#include "filter_graph.h"

#include <evcode.h>
#include <vfwmsgs.h>
#include <widetext.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <new>

#include "filter_enumerator.h"
#include "pins.h"

namespace tavik::graph {
namespace {

// COM identity: the object's IUnknown, compared by address.
IUnknown* IdentityOf(IUnknown* object) {
    IUnknown* identity = nullptr;
    if (object == nullptr ||
        FAILED(object->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)))) {
        return nullptr;
    }
    identity->Release();  // the object lives on: the caller holds it
    return identity;
}

bool EndsTheRun(LONG code) {
    return code == EC_ERRORABORT || code == EC_USERABORT || code == EC_STREAM_ERROR_STOPPED;
}

}  // namespace

ComPtr<FilterGraph> FilterGraph::Create() {
    return ComPtr<FilterGraph>::Attach(new FilterGraph);
}

FilterGraph::~FilterGraph() {
    Stop();
    // A filter holds its clock, which may be itself or a fellow member.
    ClearSyncSource();
    std::vector<Member> members;
    {
        // RemoveFilter takes this lock itself and erases from m_members, so the loop below runs
        // over a copy with the lock let go.
        std::lock_guard<std::mutex> hold(m_membersLock);
        members = m_members;
    }
    // Each connection holds references both ways; removing breaks them.
    for (const Member& member : members) RemoveFilter(member.filter.Get());
}

STDMETHODIMP FilterGraph::QueryInterface(REFIID riid, void** ppv) {
    if (ppv == nullptr) return E_POINTER;
    // The three bases each carry an IUnknown at their own address; answering with the IFilterGraph
    // one every time keeps a single COM identity.
    if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IID_IFilterGraph)) {
        *ppv = static_cast<IFilterGraph*>(this);
    } else if (IsEqualGUID(riid, IID_IMediaEventSink)) {
        *ppv = static_cast<IMediaEventSink*>(this);
    } else if (IsEqualGUID(riid, IID_IMediaSeeking)) {
        *ppv = static_cast<IMediaSeeking*>(this);
    } else {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

STDMETHODIMP_(ULONG) FilterGraph::AddRef() {
    return InterlockedIncrement(&m_cRef);
}

STDMETHODIMP_(ULONG) FilterGraph::Release() {
    const LONG count = InterlockedDecrement(&m_cRef);
    if (count == 0) delete this;
    return count;
}

bool FilterGraph::Contains(IBaseFilter* filter) const {
    IUnknown* identity = IdentityOf(filter);
    return identity != nullptr &&
           std::any_of(m_members.begin(), m_members.end(), [identity](const Member& member) {
               return IdentityOf(member.filter.Get()) == identity;
           });
}

bool FilterGraph::ContainsPinOwner(IPin* pin) const {
    ComPtr<IBaseFilter> owner = OwnerOf(pin);
    return owner && Contains(owner.Get());
}

std::basic_string<WCHAR> FilterGraph::UniqueName(LPCWSTR requested) const {
    const std::basic_string<WCHAR> base =
        requested != nullptr && requested[0] != 0 ? requested : W("Filter");
    auto taken = [this](const std::basic_string<WCHAR>& name) {
        return std::any_of(m_members.begin(), m_members.end(),
                           [&name](const Member& member) { return member.name == name; });
    };
    std::basic_string<WCHAR> name = base;
    // With Decoder and Decoder 1 taken, a request for Decoder gives Decoder 2: the number goes
    // after the base, not after the last attempt.
    for (unsigned number = 1; taken(name); ++number) {
        std::basic_string<WCHAR> suffix;
        for (unsigned n = number; n > 0; n /= 10)
            suffix.insert(suffix.begin(), WCHAR(W('0') + n % 10));
        name = base + W(" ") + suffix;
    }
    return name;
}

std::vector<ComPtr<IBaseFilter>> FilterGraph::MemberFilters() const {
    // The copy lets callers talk to filters without the lock, and its references keep a filter
    // alive if it is removed meanwhile.
    std::lock_guard<std::mutex> hold(m_membersLock);
    std::vector<ComPtr<IBaseFilter>> filters;
    for (const Member& member : m_members) filters.push_back(member.filter);
    return filters;
}

STDMETHODIMP FilterGraph::AddFilter(IBaseFilter* pFilter, LPCWSTR pName) {
    if (pFilter == nullptr) return E_POINTER;
    // Check, naming and joining share one hold, so two calls cannot add one filter twice or pick
    // the same name. JoinFilterGraph runs under it and must not call a method that takes this
    // lock.
    std::lock_guard<std::mutex> hold(m_membersLock);
    if (m_state != State_Stopped) return VFW_E_NOT_STOPPED;
    if (Contains(pFilter)) return E_INVALIDARG;
    const std::basic_string<WCHAR> name = UniqueName(pName);
    const HRESULT joined = pFilter->JoinFilterGraph(this, name.c_str());
    if (FAILED(joined)) return joined;
    m_members.push_back({ComPtr<IBaseFilter>::Share(pFilter), name});
    // A null name asks for the default, so a number added to that is not reported as a rename.
    const bool renamed = pName != nullptr && name != pName;
    return renamed ? VFW_S_DUPLICATE_NAME : S_OK;
}

STDMETHODIMP FilterGraph::RemoveFilter(IBaseFilter* pFilter) {
    if (pFilter == nullptr) return E_POINTER;
    IUnknown* identity = IdentityOf(pFilter);
    auto isRemoved = [identity](const Member& member) {
        return IdentityOf(member.filter.Get()) == identity;
    };
    {
        // Only a first look: the lock is let go while the filter is asked for its pins, so the
        // search is repeated before erasing.
        std::lock_guard<std::mutex> hold(m_membersLock);
        if (std::none_of(m_members.begin(), m_members.end(), isRemoved)) return VFW_E_NOT_FOUND;
    }
    // Its connections must go with it: a filter that cannot list its pins stays.
    std::vector<ComPtr<IPin>> inputs, outputs;
    HRESULT hr = PinsOf(pFilter, PINDIR_INPUT, &inputs);
    if (SUCCEEDED(hr)) hr = PinsOf(pFilter, PINDIR_OUTPUT, &outputs);
    if (FAILED(hr)) return hr;
    bool clockLeaves = false;
    {
        std::lock_guard<std::mutex> hold(m_membersLock);
        // The leaving filter may itself be the graph's clock. Then every filter must drop it
        // first, and the graph has no clock until one is chosen again.
        clockLeaves = m_clock && IdentityOf(m_clock.Get()) == identity;
    }
    if (clockLeaves) ClearSyncSource();
    ComPtr<IBaseFilter> removed;
    {
        std::lock_guard<std::mutex> hold(m_membersLock);
        auto it = std::find_if(m_members.begin(), m_members.end(), isRemoved);
        if (it == m_members.end()) return VFW_E_NOT_FOUND;
        removed = it->filter;
        m_members.erase(it);
    }
    removed->SetSyncSource(nullptr);
    for (const auto* pins : {&inputs, &outputs}) {
        for (const ComPtr<IPin>& pin : *pins) {
            ComPtr<IPin> peer;
            // A connection is held at both ends, so both pins are told. The peer goes first, as
            // ConnectedTo could not name it once the pin itself has let go.
            if (SUCCEEDED(pin->ConnectedTo(peer.Put())) && peer) peer->Disconnect();
            pin->Disconnect();
        }
    }
    removed->JoinFilterGraph(nullptr, nullptr);
    return S_OK;
}

STDMETHODIMP FilterGraph::EnumFilters(IEnumFilters** ppEnum) {
    if (ppEnum == nullptr) return E_POINTER;
    *ppEnum = NewFilterEnumerator(MemberFilters());
    return *ppEnum == nullptr ? E_OUTOFMEMORY : S_OK;
}

STDMETHODIMP FilterGraph::FindFilterByName(LPCWSTR pName, IBaseFilter** ppFilter) {
    if (pName == nullptr || ppFilter == nullptr) return E_POINTER;
    std::lock_guard<std::mutex> hold(m_membersLock);
    for (const Member& member : m_members) {
        if (member.name == pName) {
            *ppFilter = member.filter.Get();
            (*ppFilter)->AddRef();
            return S_OK;
        }
    }
    *ppFilter = nullptr;
    return VFW_E_NOT_FOUND;
}

STDMETHODIMP FilterGraph::ConnectDirect(IPin* ppinOut, IPin* ppinIn, const AM_MEDIA_TYPE* pmt) {
    if (ppinOut == nullptr || ppinIn == nullptr) return E_POINTER;
    {
        std::lock_guard<std::mutex> hold(m_membersLock);
        if (m_state != State_Stopped) return VFW_E_NOT_STOPPED;
        if (!ContainsPinOwner(ppinOut) || !ContainsPinOwner(ppinIn)) return VFW_E_NOT_IN_GRAPH;
    }
    return ppinOut->Connect(ppinIn, pmt);
}

STDMETHODIMP FilterGraph::Reconnect(IPin* ppin) {
    return E_NOTIMPL;
}

STDMETHODIMP FilterGraph::Disconnect(IPin* ppin) {
    if (ppin == nullptr) return E_POINTER;
    return ppin->Disconnect();
}

STDMETHODIMP FilterGraph::SetDefaultSyncSource() {
    if (State() != State_Stopped) return VFW_E_NOT_STOPPED;
    std::vector<ComPtr<IBaseFilter>> filters;
    // Unordered, a renderer's clock may still be found, only later.
    FiltersDownstreamFirst(&filters);
    ComPtr<IReferenceClock> clock;
    for (const ComPtr<IBaseFilter>& filter : filters) {
        // Downstream filters come first, so a renderer's clock is preferred to one in the filters
        // that feed it. If no filter is a clock, the pointer stays null and the filters are told
        // to run without one.
        if (SUCCEEDED(filter.As(IID_IReferenceClock, &clock))) break;
    }
    HRESULT first = S_OK;
    for (const ComPtr<IBaseFilter>& filter : filters) {
        const HRESULT hr = filter->SetSyncSource(clock.Get());
        if (FAILED(hr) && SUCCEEDED(first)) first = hr;
    }
    std::lock_guard<std::mutex> hold(m_membersLock);
    m_clock = clock;
    return first;
}

void FilterGraph::ClearSyncSource() {
    for (const ComPtr<IBaseFilter>& filter : MemberFilters()) filter->SetSyncSource(nullptr);
    std::lock_guard<std::mutex> hold(m_membersLock);
    m_clock.Reset();
}

ComPtr<IReferenceClock> FilterGraph::SyncSource() const {
    std::lock_guard<std::mutex> hold(m_membersLock);
    return m_clock;
}

STDMETHODIMP FilterGraph::Notify(LONG EventCode, LONG_PTR EventParam1, LONG_PTR EventParam2) {
    std::lock_guard<std::mutex> hold(m_eventsLock);
    m_events.push_back({EventCode, EventParam1, EventParam2});
    if (EventCode == EC_COMPLETE) {
        // EventParam2 tells the renderers apart, and the set counts a repeated EC_COMPLETE from
        // one of them once.
        m_completedRenderers.insert(EventParam2);
        CompleteIfEveryRendererEnded();
    } else if (EndsTheRun(EventCode) && (m_endCode == 0 || m_endCode == EC_COMPLETE)) {
        // An abort replaces an earlier completion, but the first of several aborts stands.
        m_endCode = EventCode;
    }
    m_eventsChanged.notify_all();
    return S_OK;
}

HRESULT FilterGraph::FiltersDownstreamFirst(std::vector<ComPtr<IBaseFilter>>* ordered) const {
    std::vector<ComPtr<IBaseFilter>> members = MemberFilters();
    ordered->clear();
    std::vector<IUnknown*> visited;
    HRESULT failure = S_OK;
    // Depth first: a filter is appended after all it feeds, so source to decoder to renderer comes
    // out as renderer, decoder, source, whatever order they were added in.
    std::function<void(const ComPtr<IBaseFilter>&)> visit = [&](const ComPtr<IBaseFilter>& filter) {
        IUnknown* identity = IdentityOf(filter.Get());
        if (FAILED(failure) ||
            std::find(visited.begin(), visited.end(), identity) != visited.end()) {
            return;
        }
        // Marked before going deeper, so a loop of connections ends and a filter reached by two
        // paths is listed once.
        visited.push_back(identity);
        std::vector<ComPtr<IBaseFilter>> downstream;
        failure = DownstreamOf(filter.Get(), &downstream);
        for (const ComPtr<IBaseFilter>& next : downstream) {
            IUnknown* nextIdentity = IdentityOf(next.Get());
            // Only members take part; a peer outside the graph is not ours to change.
            auto member = std::find_if(
                members.begin(), members.end(),
                [nextIdentity](const auto& m) { return IdentityOf(m.Get()) == nextIdentity; });
            if (member != members.end()) visit(*member);
        }
        ordered->push_back(filter);
    };
    for (const ComPtr<IBaseFilter>& filter : members) visit(filter);
    // After a failure the walk is cut short and its list may lack filters, so all members are
    // given instead; Stop relies on this to reach every one.
    if (FAILED(failure)) *ordered = std::move(members);
    return failure;
}

template <typename Change>
HRESULT FilterGraph::ChangeState(Change change, bool evenUnordered) {
    std::vector<ComPtr<IBaseFilter>> filters;
    HRESULT first = FiltersDownstreamFirst(&filters);
    if (FAILED(first) && !evenUnordered) return first;
    for (const ComPtr<IBaseFilter>& filter : filters) {
        const HRESULT hr = change(filter.Get());
        if (FAILED(hr) && SUCCEEDED(first)) first = hr;
    }
    return first;
}

void FilterGraph::CompleteIfEveryRendererEnded() {
    // Before the first Run has counted, m_renderers is 0, which must not pass for every renderer
    // having ended. A graph without renderers therefore never completes by itself; an abort or a
    // stop ends the wait.
    if (m_endCode == 0 && m_renderers > 0 && m_completedRenderers.size() >= m_renderers) {
        m_endCode = EC_COMPLETE;
        m_eventsChanged.notify_all();
    }
}

void FilterGraph::ResetCompletion(bool forgetEvents) {
    // A seek passes false and keeps the events. m_renderers is left alone, since no Run need
    // follow a seek to count again.
    std::lock_guard<std::mutex> hold(m_eventsLock);
    if (forgetEvents) m_events.clear();
    m_completedRenderers.clear();
    m_endCode = 0;
}

HRESULT FilterGraph::Pause() {
    const FILTER_STATE from = State();
    if (from == State_Stopped) {
        // This comes before any filter is paused, as one may send events while pausing and those
        // belong to the new run.
        ResetCompletion(true);
        const HRESULT clocked = SetDefaultSyncSource();
        if (FAILED(clocked)) return clocked;
    }
    if (from == State_Running) {
        std::lock_guard<std::mutex> hold(m_membersLock);
        REFERENCE_TIME now = 0;
        // Keeps the stream time run so far: started at clock time 5000 and paused at 8000, that is
        // 3000. A Run at 10000 then starts at 7000, so stream time goes on from 3000.
        if (m_clock && SUCCEEDED(m_clock->GetTime(&now))) m_streamPaused = now - m_streamStart;
    }
    const HRESULT hr = ChangeState([](IBaseFilter* filter) { return filter->Pause(); });
    if (FAILED(hr)) {
        Stop();
        return hr;
    }
    SetState(State_Paused);
    return S_OK;
}

HRESULT FilterGraph::Run() {
    if (State() == State_Stopped) {
        const HRESULT paused = Pause();
        if (FAILED(paused)) return paused;
    }
    // The run is complete when every renderer has ended its stream.
    std::vector<ComPtr<IBaseFilter>> filters;
    HRESULT counted = FiltersDownstreamFirst(&filters);
    size_t renderers = 0;
    for (const ComPtr<IBaseFilter>& filter : filters) {
        bool renderer = false;
        // After the first failure nothing more is asked. A wrong count could end the wait too soon
        // or never, so the graph is stopped instead.
        if (SUCCEEDED(counted)) counted = IsRenderer(filter.Get(), &renderer);
        if (renderer) ++renderers;
    }
    if (FAILED(counted)) {
        Stop();
        return counted;
    }
    {
        std::lock_guard<std::mutex> hold(m_eventsLock);
        m_renderers = renderers;
        // A renderer may have sent EC_COMPLETE while the graph was only paused, before this count
        // was known; no later event would then complete the run.
        CompleteIfEveryRendererEnded();
    }
    // Stream time goes on from where a pause held it; without a clock it
    // is simply 0.
    REFERENCE_TIME start = 0;
    {
        std::lock_guard<std::mutex> hold(m_membersLock);
        REFERENCE_TIME now = 0;
        if (m_clock && SUCCEEDED(m_clock->GetTime(&now))) start = now - m_streamPaused;
        m_streamStart = start;
    }
    const HRESULT hr = ChangeState([start](IBaseFilter* filter) { return filter->Run(start); });
    if (FAILED(hr)) {
        Stop();
        return hr;
    }
    SetState(State_Running);
    return S_OK;
}

HRESULT FilterGraph::Stop() {
    // Stopping goes ahead even without a known order, and the state becomes Stopped even when a
    // filter fails; the failure is only returned.
    const HRESULT hr = ChangeState([](IBaseFilter* filter) { return filter->Stop(); }, true);
    SetState(State_Stopped);
    std::lock_guard<std::mutex> hold(m_membersLock);
    m_streamPaused = 0;
    return hr;
}

void FilterGraph::SetState(FILTER_STATE state) {
    {
        std::lock_guard<std::mutex> hold(m_membersLock);
        m_state = state;
    }
    std::lock_guard<std::mutex> hold(m_eventsLock);
    // Repeats the state under m_eventsLock, so the wait's predicate need not take m_membersLock.
    // The notify lets a waiter see that the graph has stopped.
    m_active = state != State_Stopped;
    m_eventsChanged.notify_all();
}

FILTER_STATE FilterGraph::State() const {
    std::lock_guard<std::mutex> hold(m_membersLock);
    return m_state;
}

HRESULT FilterGraph::WaitForCompletion(DWORD milliseconds, LONG* eventCode) {
    if (eventCode == nullptr) return E_POINTER;
    *eventCode = 0;
    std::unique_lock<std::mutex> hold(m_eventsLock);
    // An end code outlasts Stop and holds until ResetCompletion, so a wait begun after the run has
    // ended still gets it at once. A paused graph counts as active and keeps the wait going.
    auto settled = [this] { return m_endCode != 0 || !m_active; };
    if (milliseconds == INFINITE) {
        m_eventsChanged.wait(hold, settled);
    } else if (!m_eventsChanged.wait_for(hold, std::chrono::milliseconds(milliseconds), settled)) {
        return E_ABORT;
    }
    if (m_endCode == 0) return VFW_E_WRONG_STATE;
    *eventCode = m_endCode;
    return S_OK;
}

void FilterGraph::Abort() {
    // Going through Notify records the event and wakes the waiter, but the filters keep their
    // state; stopping them is a separate call.
    Notify(EC_USERABORT, 0, 0);
}

std::vector<GraphEvent> FilterGraph::Events() const {
    std::lock_guard<std::mutex> hold(m_eventsLock);
    return m_events;
}

}  // namespace tavik::graph
