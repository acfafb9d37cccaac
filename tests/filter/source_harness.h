// The filter under test in a graph that connects its pin to the test sink:
// each test states its file, loads it and drives the filter through its real
// interfaces.
#pragma once

#include <streams.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "mpeg_builder.h"
#include "source_run.h"
#include "tag_builder.h"
#include "test_sink.h"

namespace tavik::test {

// Long enough never to run out in a passing test; a fault fails instead of hanging.
constexpr DWORD kPatience = 10000;

// The source and the test sink in one graph, the source loaded from `file`.
class SourceGraph : public SourceRun {
  public:
    explicit SourceGraph(const Bytes& file, const SinkOptions& options = {});
    explicit SourceGraph(const std::u16string& path, const SinkOptions& options = {});
    // The filters go before the file they read.
    ~SourceGraph() { Release(); }

    HRESULT LoadResult() const { return m_loadResult; }
    // The preambles of most tests: the file loaded and the pin connected to
    // the sink; then, for RunHeld, the graph running with the sink holding
    // the first sample it receives. Failure names the step and its result.
    testing::AssertionResult Connected();
    testing::AssertionResult RunHeld();
    // Runs the graph until the stream completes or aborts; the event that
    // ended it, or 0 when none came in time.
    LONG PlayToEnd();

    CTestSink& Sink() { return *m_pSink; }

  private:
    void Build(const std::u16string& path, const SinkOptions& options);

    std::unique_ptr<ScratchFile> m_file;
    CTestSink* m_pSink = nullptr;
    HRESULT m_loadResult = E_UNEXPECTED;
};

// How many frames of `frameLength` bytes each delivered sample holds.
std::vector<size_t> FramesPerSample(const std::vector<ReceivedSample>& samples, size_t frameLength);

// Registry settings the filter reads, and their removal, keys and all, as if
// never set (on Windows the registry is the test prefix's, not the test's own).
void SetLoadByRingTone(DWORD value);
void SetMonitorPowerStatus(DWORD value);
void SetExactLayout(DWORD value);
void ClearSettings();

// The frames of the streams most tests play: MPEG-1 Layer III, 48 kHz,
// 128 kbit/s, unpadded, so every frame is 384 bytes and lasts 24 ms.
FrameSpec Cbr48k();

}  // namespace tavik::test
