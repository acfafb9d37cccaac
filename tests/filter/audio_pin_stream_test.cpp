// The pin's streaming thread end to end: what each sample carries, where the
// stream ends, and how seeking restarts it.
#include <gtest/gtest.h>

#include <widetext.h>

#include "log_capture.h"
#include "pal/registry_store.h"
#include "source_harness.h"

namespace tavik::test {
namespace {

using Lines = std::vector<std::string>;

class StreamingTest : public ::testing::Test {
  protected:
    void SetUp() override { pal::registry::Clear(); }
};

const size_t kFrame48k = FrameLength(Cbr48k());

// Every sample delivered: frame counts per sample, then end of stream.
struct SampleLayoutCase {
    const char* name;
    size_t frames;
    DWORD loadByRingTone;
    std::vector<size_t> framesPerSample;
};

class SampleLayoutTest : public StreamingTest,
                         public ::testing::WithParamInterface<SampleLayoutCase> {};

TEST_P(SampleLayoutTest, DeliversEveryFrameInWholeFrameSamples) {
    const SampleLayoutCase& c = GetParam();
    SetLoadByRingTone(c.loadByRingTone);
    const Bytes file = Frames(Cbr48k(), c.frames);
    SourceGraph graph(file);
    ASSERT_EQ(graph.LoadResult(), S_OK);
    ASSERT_EQ(graph.Connect(), S_OK);
    LogCapture log;
    ASSERT_EQ(graph.PlayToEnd(), EC_COMPLETE);

    const std::vector<ReceivedSample> samples = graph.Sink().Samples();
    EXPECT_EQ(FramesPerSample(samples, kFrame48k), c.framesPerSample);
    EXPECT_EQ(graph.Sink().Bytes(), file);
    EXPECT_EQ(graph.Sink().EndsOfStream(), 1);
    for (const ReceivedSample& sample : samples) {
        EXPECT_FALSE(sample.timeValid);
        EXPECT_FALSE(sample.mediaTimeValid);
        EXPECT_FALSE(sample.discontinuity);
    }
    // The end is found once, at the header past the last frame.
    const std::string end = "Not valid frame, m_nCurSamplePos " + std::to_string(c.frames);
    EXPECT_EQ(log.Lines(), (Lines{"Read frame header error", end}));
}

INSTANTIATE_TEST_SUITE_P(
    Frames, SampleLayoutTest,
    ::testing::Values(SampleLayoutCase{"TwelveFramesLastSampleShort", 12, 0, {5, 5, 2}},
                      SampleLayoutCase{"TenFramesWholeSamples", 10, 0, {5, 5}},
                      SampleLayoutCase{"OneFrame", 1, 0, {1}},
                      SampleLayoutCase{"RingToneOneFramePerSample", 12, 1,
                                       std::vector<size_t>(12, 1)}),
    [](const ::testing::TestParamInfo<SampleLayoutCase>& info) { return info.param.name; });

}  // namespace
}  // namespace tavik::test
