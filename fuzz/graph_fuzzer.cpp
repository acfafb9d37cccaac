// A whole graph run through the source filter on an arbitrary file: load,
// connect to a renderer, run to the end, seek while running, stop, run again
// and release, on the filter's real streaming and power monitor threads.
// Each run must end (complete or abort) in time, and deliver the file's bytes
// unchanged from the frame it starts at, less what it skipped to get past
// damage. The input's last three bytes steer: the seek target, one frame per
// sample, and the power monitor.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include <windows.h>
#include <evcode.h>

#include "fuzz_check.h"
#include "graph_run.h"
#include "input_file.h"
#include "log_capture.h"
#include "skipped_spans.h"

using tavik::fuzz::InputFile;
using tavik::reliability::RendererRun;
using tavik::test::BytesLessSkipped;
using tavik::test::LogCapture;

namespace {

// Far longer than any run of a fuzz input takes: a run that does not end hangs.
constexpr DWORD kRunLimitMs = 20000;

struct Steering {
    DWORD seek = 0;  // in 256ths of 9/8 of the duration: beyond the end too
    DWORD oneFramePerSample = 0;
    // Rarely: each stop of the monitor takes up to a tenth of a second, and its
    // thread's timing makes new features of inputs that differ in nothing else.
    DWORD monitorPower = 0;
};

Steering SteeringOf(const std::uint8_t* data, std::size_t size) {
    Steering steering;
    if (size < 3) return steering;
    const std::uint8_t* tail = data + size - 3;
    steering.seek = tail[0];
    steering.oneFramePerSample = tail[1] & 0x01;
    steering.monitorPower = tail[1] == 'P' && tail[2] == 'M';
    return steering;
}

bool Ended(LONG code) {
    return code == EC_COMPLETE || code == EC_ERRORABORT;
}

// Where the run from `startMs` begins: the recorded position of its frame,
// or 0 when the reader could not be placed there and streams from wherever it stood.
// The index of the end may lie past the index's entries (a stream of one frame).
DWORD StartPosition(CMP3Reader& reader, DWORD startMs) {
    DWORD ms = startMs;
    DWORD index = 0;
    reader.TimeToFrameIndex(&ms, &index);
    if (index == 0) return reader.m_nlBegin;
    if (index >= reader.m_nFrameCount - 1) return reader.m_nlEnd;
    return reader.m_pFramePos[index];
}

// The bytes of the latest run are the file's own, from where that run began
// (anywhere in the file when that place is unknown), less the spans that the
// run's lines say the reader skipped to get past damage. The log is cleared
// for the next run.
void CheckDelivered(const RendererRun& graph, LogCapture& log, const std::uint8_t* data,
                    std::size_t size, DWORD from) {
    const std::vector<BYTE> bytes = graph.Delivered().Bytes();
    const std::vector<std::uint8_t> kept = BytesLessSkipped(data, size, from, log.Lines());
    log.Clear();
    if (bytes.empty()) return;
    if (from == 0) {
        TAVIK_FUZZ_REQUIRE(std::search(kept.begin(), kept.end(), bytes.begin(), bytes.end()) !=
                           kept.end());
        return;
    }
    TAVIK_FUZZ_REQUIRE(bytes.size() <= kept.size());
    TAVIK_FUZZ_REQUIRE(std::equal(bytes.begin(), bytes.end(), kept.begin()));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    tavik::fuzz::UsePrivateRegistry();
    tavik::fuzz::UseAnnouncedPowerOnly();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static InputFile file("graph");
    file.Write(data, size);
    const Steering steering = SteeringOf(data, size);
    tavik::reliability::StoreFilterSettings(steering.oneFramePerSample, steering.monitorPower);

    LogCapture log;
    RendererRun graph;
    TAVIK_FUZZ_REQUIRE(SUCCEEDED(graph.Create()));
    if (FAILED(graph.Load(file.WidePath())) || FAILED(graph.Connect())) return 0;
    CMP3Reader& reader = *graph.Filter()->m_pReader;

    log.Clear();
    TAVIK_FUZZ_REQUIRE(SUCCEEDED(graph.Run()));
    TAVIK_FUZZ_REQUIRE(Ended(graph.WaitForEnd(kRunLimitMs)));
    CheckDelivered(graph, log, data, size, reader.m_nlBegin);

    // Between runs the streaming thread waits for a command: the reader is ours to ask.
    const DWORD startMs =
        static_cast<DWORD>(std::uint64_t{reader.m_nDuration} * 9 / 8 * steering.seek / 255);
    TAVIK_FUZZ_REQUIRE(SUCCEEDED(graph.Seek(REFERENCE_TIME{startMs} * 10000)));
    TAVIK_FUZZ_REQUIRE(Ended(graph.WaitForEnd(kRunLimitMs)));
    CheckDelivered(graph, log, data, size, StartPosition(reader, startMs));

    // A new run after a stop starts at the same place.
    TAVIK_FUZZ_REQUIRE(SUCCEEDED(graph.Stop()));
    TAVIK_FUZZ_REQUIRE(SUCCEEDED(graph.Run()));
    TAVIK_FUZZ_REQUIRE(Ended(graph.WaitForEnd(kRunLimitMs)));
    CheckDelivered(graph, log, data, size, StartPosition(reader, startMs));
    TAVIK_FUZZ_REQUIRE(SUCCEEDED(graph.Stop()));
    return 0;
}
