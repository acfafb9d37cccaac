// The pin's FillBuffer alone: one sample of five frames per call from a
// 2-hour file, through the real file-source library, into a sample of the
// base classes' allocator. Shows the cost per sample and that no sample
// allocates.
#include <benchmark/benchmark.h>
#include <streams.h>

#include <string>

#include "allocation_count.h"
#include "audio_pin.h"
#include "mp3_source.h"
#include "pal/registry_store.h"
#include "stream_file.h"

namespace {

using tavik::bench::Allocations;
using tavik::bench::kTwoHours;
using tavik::bench::StreamFile;

// The streaming thread's overrides are protected; the bench calls them as the
// thread does, without the thread.
struct StreamingCalls : CAudioPin {
    using CAudioPin::FillBuffer;
    using CAudioPin::OnThreadStartPlay;
};

// The filter loaded from the file, with a committed allocator sized by the pin.
class LoadedPin {
  public:
    explicit LoadedPin(const std::u16string& path) {
        pal::registry::UseMemory();  // the default LoadByRingTone: five frames a sample
        HRESULT hr = S_OK;
        m_pFilter = static_cast<CMP3Source*>(CMP3Source::CreateInstance(nullptr, &hr));
        m_pFilter->NonDelegatingAddRef();
        IFileSourceFilter* pSource = nullptr;
        m_pFilter->NonDelegatingQueryInterface(IID_IFileSourceFilter,
                                               reinterpret_cast<void**>(&pSource));
        m_loaded = SUCCEEDED(pSource->Load(reinterpret_cast<LPCOLESTR>(path.c_str()), nullptr));
        pSource->Release();
        m_pAllocator = new CMemAllocator(NAME("bench allocator"), nullptr, &hr);
        m_pAllocator->AddRef();
        ALLOCATOR_PROPERTIES request = {.cBuffers = 0, .cbBuffer = 0, .cbAlign = 1, .cbPrefix = 0};
        m_ready = m_loaded && SUCCEEDED(Pin()->DecideBufferSize(m_pAllocator, &request)) &&
                  SUCCEEDED(m_pAllocator->Commit()) &&
                  SUCCEEDED(m_pAllocator->GetBuffer(&m_pSample, nullptr, nullptr, 0));
    }
    ~LoadedPin() {
        if (m_pSample) m_pSample->Release();
        m_pAllocator->Decommit();
        m_pAllocator->Release();
        m_pFilter->NonDelegatingRelease();
    }
    LoadedPin(const LoadedPin&) = delete;
    LoadedPin& operator=(const LoadedPin&) = delete;

    bool Ready() const { return m_ready; }
    CAudioPin* Pin() const {
        return static_cast<CAudioPin*>(static_cast<CSourceStream*>(m_pFilter->GetPin(0)));
    }
    IMediaSample* Sample() const { return m_pSample; }

  private:
    CMP3Source* m_pFilter = nullptr;
    CMemAllocator* m_pAllocator = nullptr;
    IMediaSample* m_pSample = nullptr;
    bool m_loaded = false;
    bool m_ready = false;
};

void BM_FillBuffer(benchmark::State& state) {
    LoadedPin loaded(StreamFile::OfMinutes(kTwoHours).WidePath());
    if (!loaded.Ready()) {
        state.SkipWithError("the pin is not ready to stream");
        return;
    }
    CAudioPin* pin = loaded.Pin();
    const auto fillBuffer = &StreamingCalls::FillBuffer;
    const auto startPlay = &StreamingCalls::OnThreadStartPlay;
    (pin->*startPlay)();
    std::int64_t bytes = 0;
    const std::uint64_t allocationsBefore = Allocations();
    for (auto _ : state) {
        const HRESULT hr = (pin->*fillBuffer)(loaded.Sample());
        if (hr == S_FALSE) {
            (pin->*startPlay)();  // the end of the file: round again from the start
        } else if (hr != S_OK) {
            state.SkipWithError("FillBuffer failed");
            break;
        }
        bytes += loaded.Sample()->GetActualDataLength();
    }
    state.counters["allocs/sample"] = benchmark::Counter(
        static_cast<double>(Allocations() - allocationsBefore), benchmark::Counter::kAvgIterations);
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(bytes);
    state.SetLabel("samples");
}
BENCHMARK(BM_FillBuffer);

}  // namespace
