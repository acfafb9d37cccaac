/*
 * Passes joins, connections and disconnections straight to the filter or pin, keeping no list of
 * filters. Notify appends to an event log under m_lock, which Events copies and WaitForEvents
 * watches through m_changed.
 */
#include "test_graph.h"

namespace tavik::test {

STDMETHODIMP TestGraph::QueryInterface(REFIID riid, void** ppv) {
    if (ppv == nullptr) {
        return E_POINTER;
    }
    // Both bases derive from IUnknown, so IUnknown is answered through IFilterGraph, giving one
    // identity pointer.
    if (riid == IID_IUnknown || riid == IID_IFilterGraph) {
        *ppv = static_cast<IFilterGraph*>(this);
    } else if (riid == IID_IMediaEventSink) {
        *ppv = static_cast<IMediaEventSink*>(this);
    } else {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

STDMETHODIMP_(ULONG) TestGraph::AddRef() {
    return static_cast<ULONG>(++m_cRef);
}

STDMETHODIMP_(ULONG) TestGraph::Release() {
    // Reaching zero deletes nothing, so a graph on the stack is fine.
    return static_cast<ULONG>(--m_cRef);
}

STDMETHODIMP TestGraph::AddFilter(IBaseFilter* pFilter, LPCWSTR pName) {
    return pFilter->JoinFilterGraph(this, pName);
}

STDMETHODIMP TestGraph::RemoveFilter(IBaseFilter* pFilter) {
    // A null graph tells the filter it has left.
    return pFilter->JoinFilterGraph(nullptr, nullptr);
}

STDMETHODIMP TestGraph::ConnectDirect(IPin* ppinOut, IPin* ppinIn, const AM_MEDIA_TYPE* pmt) {
    return ppinOut->Connect(ppinIn, pmt);
}

STDMETHODIMP TestGraph::Disconnect(IPin* ppin) {
    return ppin->Disconnect();
}

STDMETHODIMP TestGraph::Notify(LONG EventCode, LONG_PTR EventParam1, LONG_PTR EventParam2) {
    std::function<void(LONG)> action;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_events.push_back({EventCode, EventParam1, EventParam2});
        // Copied under the lock but run after it is released: m_lock is not recursive, so an
        // action calling Events or OnEvent would otherwise deadlock.
        action = m_onEvent;
    }
    m_changed.notify_all();
    if (action) {
        action(EventCode);
    }
    return S_OK;
}

void TestGraph::OnEvent(std::function<void(LONG)> action) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_onEvent = std::move(action);
}

std::vector<GraphEvent> TestGraph::Events() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_events;
}

bool TestGraph::WaitForEvents(size_t count, std::chrono::seconds timeout) const {
    std::unique_lock<std::mutex> lock(m_lock);
    // Counts events already logged, so an early Notify is not missed; false means the timeout
    // passed first.
    return m_changed.wait_for(lock, timeout, [&] { return m_events.size() >= count; });
}

}  // namespace tavik::test
