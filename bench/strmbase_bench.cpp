// The base classes on the streaming path: a sample's trip from the allocator
// through FillBuffer and Deliver to a downstream pin and back, with the
// streaming thread of CSourceStream, and the allocator round trip alone.
#include <benchmark/benchmark.h>
#include <streams.h>

#include "test_filters.h"
#include "test_graph.h"

namespace {

using tavik::test::NumberedSource;
using tavik::test::Owned;
using tavik::test::TestGraph;

// Takes every sample and counts them; the end of the stream sets an event.
class CountingPin : public CBaseInputPin {
  public:
    CountingPin(CBaseFilter* pFilter, CCritSec* pLock, HRESULT* phr)
        : CBaseInputPin(NAME("Counting pin"), pFilter, pLock, phr, W("In")) {}

    HRESULT CheckMediaType(const CMediaType*) override { return S_OK; }
    STDMETHODIMP GetAllocatorRequirements(ALLOCATOR_PROPERTIES* pProps) override {
        *pProps = {4, 4, 1, 0};
        return S_OK;
    }
    STDMETHODIMP EndOfStream() override {
        m_ended.Set();
        return S_OK;
    }
    CAMEvent m_ended;
};

class CountingSink : public CBaseFilter {
  public:
    explicit CountingSink(HRESULT* phr)
        : CBaseFilter(NAME("Counting sink"), nullptr, &m_csFilter, GUID_NULL),
          m_pin(this, &m_csFilter, phr) {}
    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override { return n == 0 ? &m_pin : nullptr; }
    CountingPin* Pin() { return &m_pin; }

  private:
    CCritSec m_csFilter;
    CountingPin m_pin;
};

// Samples per second from a source thread to a sink that takes them at once.
void BM_StreamingThroughTheBaseClasses(benchmark::State& state) {
    const int samples = static_cast<int>(state.range(0));
    HRESULT hr = S_OK;
    TestGraph graph;
    Owned<NumberedSource> source(new NumberedSource(&hr));
    auto* sink = new CountingSink(&hr);
    sink->AddRef();
    graph.AddFilter(source.get(), W("source"));
    graph.AddFilter(sink, W("sink"));
    if (graph.ConnectDirect(source->Stream(), sink->Pin(), nullptr) != S_OK) {
        state.SkipWithError("the filters do not connect");
    }
    source->Stream()->SetEnd(samples, S_FALSE);
    for (auto _ : state) {
        sink->Run(0);
        source->Run(0);
        sink->Pin()->m_ended.Wait();
        sink->Stop();
        source->Stop();
    }
    state.SetItemsProcessed(state.iterations() * samples);
    static_cast<IPin*>(source->Stream())->Disconnect();
    sink->Pin()->Disconnect();
    graph.RemoveFilter(source.get());
    graph.RemoveFilter(sink);
    sink->Release();
}
BENCHMARK(BM_StreamingThroughTheBaseClasses)->Arg(10000)->Unit(benchmark::kMillisecond);

// One GetBuffer and one Release on a committed allocator, on one thread.
void BM_AllocatorRoundTrip(benchmark::State& state) {
    HRESULT hr = S_OK;
    auto* pAlloc = new CMemAllocator(NAME("bench allocator"), nullptr, &hr);
    pAlloc->AddRef();
    ALLOCATOR_PROPERTIES request = {4, 7205, 1, 0};
    ALLOCATOR_PROPERTIES actual = {};
    pAlloc->SetProperties(&request, &actual);
    pAlloc->Commit();
    for (auto _ : state) {
        IMediaSample* pSample = nullptr;
        pAlloc->GetBuffer(&pSample, nullptr, nullptr, 0);
        benchmark::DoNotOptimize(pSample);
        pSample->Release();
    }
    state.SetItemsProcessed(state.iterations());
    pAlloc->Decommit();
    pAlloc->Release();
}
BENCHMARK(BM_AllocatorRoundTrip);

}  // namespace
