// A filter graph double for the base class tests: filters join it, and it
// records every event they notify, so that tests can wait for one.
#pragma once

#include <streams.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

namespace tavik::test {

struct GraphEvent {
    LONG code;
    LONG_PTR param1;
    LONG_PTR param2;
};

class TestGraph : public IFilterGraph, public IMediaEventSink {
  public:
    TestGraph() = default;
    virtual ~TestGraph() = default;
    TestGraph(const TestGraph&) = delete;
    TestGraph& operator=(const TestGraph&) = delete;

    // IUnknown: the test owns the graph; references are only counted.
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;

    // IFilterGraph: joins, connections and disconnections; the rest is not needed.
    STDMETHODIMP AddFilter(IBaseFilter* pFilter, LPCWSTR pName) override;
    STDMETHODIMP RemoveFilter(IBaseFilter* pFilter) override;
    STDMETHODIMP EnumFilters(IEnumFilters** ppEnum) override { return E_NOTIMPL; }
    STDMETHODIMP FindFilterByName(LPCWSTR pName, IBaseFilter** ppFilter) override {
        return E_NOTIMPL;
    }
    STDMETHODIMP ConnectDirect(IPin* ppinOut, IPin* ppinIn, const AM_MEDIA_TYPE* pmt) override;
    STDMETHODIMP Reconnect(IPin* ppin) override { return E_NOTIMPL; }
    STDMETHODIMP Disconnect(IPin* ppin) override;
    STDMETHODIMP SetDefaultSyncSource() override { return E_NOTIMPL; }

    // IMediaEventSink
    STDMETHODIMP Notify(LONG EventCode, LONG_PTR EventParam1, LONG_PTR EventParam2) override;

    // Runs `action` on the notifying thread after each event is recorded, as
    // a host that acts on an event at once would.
    void OnEvent(std::function<void(LONG)> action);

    std::vector<GraphEvent> Events() const;
    // Waits until `count` events have come; a guard against a hang, not a
    // measure of speed.
    bool WaitForEvents(size_t count, std::chrono::seconds timeout = std::chrono::seconds(20)) const;
    LONG References() const { return m_cRef; }

  private:
    mutable std::mutex m_lock;
    mutable std::condition_variable m_changed;
    std::vector<GraphEvent> m_events;
    std::function<void(LONG)> m_onEvent;
    std::atomic<LONG> m_cRef{0};
};

}  // namespace tavik::test
