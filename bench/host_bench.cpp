// The whole chain as `tavik play` runs it: the filter, activated through
// COM, streaming a file into the frame sink or into the libmpg123 decoder.
#include <benchmark/benchmark.h>

#include <objbase.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "allocation_count.h"
#include "decoding_sink.h"
#include "filter_module.h"
#include "frame_sink.h"
#include "pal/registry_store.h"
#include "source_graph.h"
#include "test_data.h"

namespace {

// About 20 minutes of 48 kHz single-channel audio at 64 kbit/s (10 MB):
// the committed fixture's frames, again and again. Removed at exit.
class LongFileOnDisk {
  public:
    LongFileOnDisk() : m_path("/tmp/tavik-host-bench-" + std::to_string(getpid()) + ".mp3") {
        std::ifstream in(tavik::test::TestData("host/tone-48k-mono-64k.mp3"), std::ios::binary);
        const std::vector<char> fixture{std::istreambuf_iterator<char>(in),
                                        std::istreambuf_iterator<char>()};
        std::ofstream out(m_path, std::ios::binary);
        for (int i = 0; i < 600; ++i) {
            out.write(fixture.data() + 192, static_cast<std::streamsize>(fixture.size() - 192));
        }
    }
    ~LongFileOnDisk() { std::remove(m_path.c_str()); }
    const std::string& Path() const { return m_path; }

  private:
    const std::string m_path;
};

const std::string& LongFile() {
    static const LongFileOnDisk file;
    return file.Path();
}

template <typename Sink>
void PlayInto(benchmark::State& state, Sink& sink) {
    tavik::cli::SourceGraph graph;
    std::string reason;
    if (FAILED(graph.CreateSource(&reason)) || FAILED(graph.Load(LongFile(), &reason)) ||
        FAILED(graph.Connect(&sink, W("Sink"), &reason))) {
        state.SkipWithError(reason.c_str());
        return;
    }
    graph.Graph().Run();
    LONG code = 0;
    graph.Graph().WaitForCompletion(INFINITE, &code);
    graph.Graph().Stop();
    if (code != EC_COMPLETE) state.SkipWithError("the stream did not complete");
}

void StartCom() {
    static const bool started = [] {
        pal::registry::UseMemory();
        tavik::cli::UseFilterModule(TAVIK_MODULE_PATH);
        return SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
    }();
    (void)started;
}

// The power monitor's MonitorPowerStatus setting: with it on, a run also
// starts and stops the monitor's thread.
void SetPowerMonitor(bool on) {
    HKEY key = nullptr;
    RegCreateKeyExW(HKEY_LOCAL_MACHINE, W("Software\\Kestrow\\DirectShow"), 0, nullptr, 0,
                    KEY_SET_VALUE, nullptr, &key, nullptr);
    const DWORD value = on ? 1 : 0;
    RegSetValueExW(key, W("MonitorPowerStatus"), 0, REG_DWORD,
                   reinterpret_cast<const BYTE*>(&value), sizeof(value));
    RegCloseKey(key);
}

// Also counts the run's allocations against its samples: the graph, its
// threads and the load allocate a fixed number; a sample allocates none.
void BM_PlayIntoFrameSink(benchmark::State& state) {
    StartCom();
    SetPowerMonitor(state.range(0) != 0);
    uint64_t bytes = 0;
    uint64_t samples = 0;
    const uint64_t allocationsBefore = tavik::bench::Allocations();
    for (auto _ : state) {
        tavik::render::FrameSink sink(nullptr);
        PlayInto(state, sink);
        bytes += sink.Counts().bytes;
        samples += sink.Counts().samples;
    }
    const auto allocations = static_cast<double>(tavik::bench::Allocations() - allocationsBefore);
    state.counters["allocs/run"] =
        benchmark::Counter(allocations, benchmark::Counter::kAvgIterations);
    state.counters["samples/run"] =
        benchmark::Counter(static_cast<double>(samples), benchmark::Counter::kAvgIterations);
    state.counters["s/MB"] =
        benchmark::Counter(static_cast<double>(bytes) / 1e6,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(BM_PlayIntoFrameSink)
    ->ArgName("monitor")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_PlayIntoDecoder(benchmark::State& state) {
    StartCom();
    SetPowerMonitor(false);
    uint64_t bytes = 0;
    for (auto _ : state) {
        tavik::render::DecodingSink sink(nullptr, nullptr);
        PlayInto(state, sink);
        bytes += sink.Counts().bytes;
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(BM_PlayIntoDecoder)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
