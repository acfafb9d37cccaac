// The reader's costs that must not grow with the file: loading a 1-minute
// and a 2-hour file, the frame walk of a cold seek to the end of a 2-hour
// file, and a seek back into the part the index already knows; and the
// header read that streaming and the walk pay once per frame.
#include <benchmark/benchmark.h>

#include <fstream>
#include <memory>
#include <string>

#include "allocation_count.h"
#include "file_ops_probe.h"
#include "mp3_reader.h"
#include "stream_file.h"

namespace {

using tavik::bench::Allocations;
using tavik::bench::kOneMinute;
using tavik::bench::kTwoHours;
using tavik::bench::StreamFile;

// Bytes this process has read from files so far, as the kernel counts them
// (Linux's /proc/self/io); 0 where there is no such count.
double ProcessBytesRead() {
    std::ifstream io("/proc/self/io");
    std::string key;
    double value = 0;
    while (io >> key >> value) {
        if (key == "rchar:") return value;
    }
    return 0;
}

void BM_LoadFile(benchmark::State& state) {
    const StreamFile& file = StreamFile::OfMinutes(static_cast<int>(state.range(0)));
    const std::u16string path = file.WidePath();
    const std::uint64_t allocationsBefore = Allocations();
    for (auto _ : state) {
        CMP3Reader reader;
        if (reader.LoadFile(path.c_str()) != 1) state.SkipWithError("load failed");
    }
    // The same few blocks whatever the length: the index is one of them.
    state.counters["allocs/load"] = benchmark::Counter(
        static_cast<double>(Allocations() - allocationsBefore), benchmark::Counter::kAvgIterations);
    state.SetLabel(std::to_string(file.Frames()) + " frames");
}
BENCHMARK(BM_LoadFile)
    ->ArgName("minutes")
    ->Arg(kOneMinute)
    ->Arg(kTwoHours)
    ->Unit(benchmark::kMicrosecond);

// A fresh reader each time: no frame position is known, so the seek finds
// its frame without the index.
std::int64_t TimeColdSeek(benchmark::State& state, const StreamFile& file, DWORD targetMs) {
    const std::u16string path = file.WidePath();
    std::int64_t walked = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto reader = std::make_unique<CMP3Reader>();
        if (reader->LoadFile(path.c_str()) != 1) state.SkipWithError("load failed");
        DWORD timeMs = targetMs;
        DWORD target = reader->m_nFrameCount - 2;  // the frame before the end
        if (targetMs != 0) reader->TimeToFrameIndex(&timeMs, &target);
        state.ResumeTiming();
        if (reader->SeekToFrame(target) != 1) state.SkipWithError("walk failed");
        state.PauseTiming();
        walked += target;
        reader.reset();
        state.ResumeTiming();
    }
    // One more seek, untimed, through counting routines: the reader's file
    // calls per frame before the target, and the bytes the file-source
    // library read from the file for them.
    CMP3Reader reader;
    if (reader.LoadFile(path.c_str()) == 1) {
        DWORD timeMs = targetMs;
        DWORD target = reader.m_nFrameCount - 2;
        if (targetMs != 0) reader.TimeToFrameIndex(&timeMs, &target);
        tavik::test::FileOpsProbe probe(reader);
        const double bytesBefore = ProcessBytesRead();
        reader.SeekToFrame(target);
        state.counters["file calls/frame"] = static_cast<double>(probe.Calls()) / target;
        state.counters["bytes read"] = ProcessBytesRead() - bytesBefore;
    }
    return walked;
}

void BM_ColdSeekToEnd(benchmark::State& state) {
    state.SetItemsProcessed(TimeColdSeek(state, StreamFile::OfMinutes(kTwoHours), 0));
    state.SetLabel("frames walked");
}
BENCHMARK(BM_ColdSeekToEnd)->Unit(benchmark::kMillisecond);

// An exact seek through the time conversion, as the pin starts a run there.
void BM_ColdSeekTo(benchmark::State& state) {
    const StreamFile& file = StreamFile::OfMinutes(static_cast<int>(state.range(0)));
    const auto targetMs = static_cast<DWORD>(state.range(1) * 1000);
    state.SetItemsProcessed(TimeColdSeek(state, file, targetMs));
    state.SetLabel("frames walked");
}
BENCHMARK(BM_ColdSeekTo)
    ->ArgNames({"minutes", "seconds"})
    ->Args({60, 59 * 60})
    ->Unit(benchmark::kMillisecond);

// After one walk to the end every position is known: seeking back is one seek.
void BM_SeekBackIntoIndex(benchmark::State& state) {
    const StreamFile& file = StreamFile::OfMinutes(kTwoHours);
    const std::u16string path = file.WidePath();
    CMP3Reader reader;
    if (reader.LoadFile(path.c_str()) != 1 || reader.SeekToFrame(reader.m_nFrameCount - 2) != 1) {
        state.SkipWithError("set-up failed");
        return;
    }
    const DWORD known = reader.m_nFrameCount - 2;
    DWORD index = 1;
    for (auto _ : state) {
        index = (index * 7919 + 13) % known + 1;  // spread over the whole file
        benchmark::DoNotOptimize(reader.SeekToFrame(index));
    }
    tavik::test::FileOpsProbe probe(reader);
    reader.SeekToFrame(known / 2);
    state.counters["file calls/seek"] = probe.Calls();
    state.SetItemsProcessed(state.iterations());
    state.SetLabel("seeks");
}
BENCHMARK(BM_SeekBackIntoIndex);

// One header read and decoded, then the body skipped, frame after frame
// through the file, as the walk does; no allocation.
void BM_ReadFrameHeader(benchmark::State& state) {
    const StreamFile& file = StreamFile::OfMinutes(kTwoHours);
    const std::u16string path = file.WidePath();
    CMP3Reader reader;
    if (reader.LoadFile(path.c_str()) != 1) {
        state.SkipWithError("load failed");
        return;
    }
    DWORD frame = 0;
    const std::uint64_t allocationsBefore = Allocations();
    for (auto _ : state) {
        if (frame == file.Frames()) {
            reader.SeekToBegin();
            frame = 0;
        }
        if (!reader.ReadFrameHeader()) {
            state.SkipWithError("header read failed");
            break;
        }
        reader.SeekFile(static_cast<LONG>(reader.m_nFrameSize), kSeekFromCurrent);
        ++frame;
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["allocs/frame"] = benchmark::Counter(
        static_cast<double>(Allocations() - allocationsBefore), benchmark::Counter::kAvgIterations);
    state.SetLabel("frames");
}
BENCHMARK(BM_ReadFrameHeader);

}  // namespace
