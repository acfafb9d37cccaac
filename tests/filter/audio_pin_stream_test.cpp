// The pin's streaming thread end to end: what each sample carries, where the
// stream ends, and how seeking restarts it.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <optional>
#include <ostream>
#include <string>

#include <widetext.h>

#include "file_ops_probe.h"
#include "layout_builder.h"
#include "log_capture.h"
#include "pal/power_manager.h"
#include "source_harness.h"
#include "tavik_source_identity.h"

namespace tavik::test {
namespace {

using Lines = std::vector<std::string>;

// Base of the fixtures in this suite. The parameterized ones derive from it as well, so their
// cases start from the same cleared settings.
class StreamingTest : public ::testing::Test {
  protected:
    // RingToneSettingTest and SampleLayoutTest write settings that outlive the filter they were
    // written for. Clearing them before each test keeps a leftover value from changing how many
    // frames go into a sample.
    void SetUp() override { ClearSettings(); }
};

// Comes to 384 bytes, the figure the buffer arithmetic in the tests below relies on. It is the
// length of a whole unpadded frame, so it divides only streams built from Cbr48k() frames.
const size_t kFrame48k = FrameLength(Cbr48k());
// Media times count units of 100 ns, so one millisecond is 10000 of them.
constexpr LONGLONG kUnitsPerMs = 10000;
// 48 kHz frames last exactly 24 ms.
constexpr DWORD kFrameMs = 24;

// Frames whose bodies differ from their neighbours', so that a wrong frame
// shows in the bytes.
Bytes NumberedFrames(const FrameSpec& spec, size_t count) {
    Bytes bytes;
    for (size_t i = 0; i < count; ++i) {
        // The filler repeats after 251 frames: frames 0 and 251 are byte for byte the same.
        // Comparing everything up to the end of the file still tells such frames apart, because
        // the length differs too.
        const Bytes frame = Frame(spec, static_cast<std::uint8_t>(i % 251));
        bytes.insert(bytes.end(), frame.begin(), frame.end());
    }
    return bytes;
}

// What a sink should receive when play starts at the given frame. The frame must not lie past the
// end of the file, and the offset is right only for files made of 384-byte frames throughout.
Bytes From(const Bytes& file, size_t frame) {
    return Bytes(file.begin() + static_cast<std::ptrdiff_t>(frame * kFrame48k), file.end());
}

bool Contains(const std::vector<LONG>& codes, LONG code) {
    return std::find(codes.begin(), codes.end(), code) != codes.end();
}

// Moves the start and leaves the stop alone, which is why the stop pointer may be NULL. The
// position is a by-value copy, so the caller's variable keeps its value whatever the call does
// through the pointer.
HRESULT SeekTo(IMediaSeeking* pSeeking, LONGLONG current) {
    return pSeeking->SetPositions(&current, AM_SEEKING_AbsolutePositioning, NULL,
                                  AM_SEEKING_NoPositioning);
}

// Every sample delivered: frame counts per sample, then end of stream.
struct SampleLayoutCase {
    const char* name;
    size_t frames;
    // Zero gives up to five frames per sample, 1 gives one frame per sample.
    DWORD loadByRingTone;
    std::vector<size_t> framesPerSample;
};

// Test names and failure messages show the case, not its bytes.
void PrintTo(const SampleLayoutCase& c, std::ostream* os) {
    *os << c.name;
}

class SampleLayoutTest : public StreamingTest,
                         public ::testing::WithParamInterface<SampleLayoutCase> {};

TEST_P(SampleLayoutTest, DeliversEveryFrameInWholeFrameSamples) {
    const SampleLayoutCase& c = GetParam();
    // Has to come before the graph is built: the pin reads the setting when it is made and does
    // not look again.
    SetLoadByRingTone(c.loadByRingTone);
    const Bytes file = Frames(Cbr48k(), c.frames);
    SourceGraph graph(file);
    ASSERT_TRUE(graph.Connected());
    // Capture starts after load and connection, so the lines compared at the end are those of
    // playback alone.
    LogCapture log;
    ASSERT_EQ(graph.PlayToEnd(), EC_COMPLETE);

    const std::vector<ReceivedSample> samples = graph.Sink().Samples();
    EXPECT_EQ(FramesPerSample(samples, kFrame48k), c.framesPerSample);
    EXPECT_EQ(graph.Sink().Bytes(), file);
    EXPECT_EQ(graph.Sink().EndsOfStream(), 1);
    for (const ReceivedSample& sample : samples) {
        // Samples go out without stream or media times and without a discontinuity mark, the first
        // one included.
        EXPECT_FALSE(sample.timeValid);
        EXPECT_FALSE(sample.mediaTimeValid);
        EXPECT_FALSE(sample.discontinuity);
    }
    // The end is found once, at the header past the last frame.
    const std::string end = "Not valid frame, m_nCurSamplePos " + std::to_string(c.frames);
    EXPECT_EQ(log.Lines(), (Lines{"Read frame header error", end}));
}

// With five frames to a sample, 12 frames split into 5 + 5 + 2. Ten frames check that a stream
// ending exactly on a sample boundary adds no empty sample after the second.
INSTANTIATE_TEST_SUITE_P(
    Frames, SampleLayoutTest,
    ::testing::Values(SampleLayoutCase{"TwelveFramesLastSampleShort", 12, 0, {5, 5, 2}},
                      SampleLayoutCase{"TenFramesWholeSamples", 10, 0, {5, 5}},
                      SampleLayoutCase{"OneFrame", 1, 0, {1}},
                      SampleLayoutCase{"RingToneOneFramePerSample", 12, 1,
                                       std::vector<size_t>(12, 1)}),
    [](const ::testing::TestParamInfo<SampleLayoutCase>& info) { return info.param.name; });

// Layer I at 22.05 and 11.025 kHz pads as the bitrate needs, by 4 bytes: a
// stream whose first frame is unpadded still plays to its end.
struct PaddedLayer1Case {
    const char* name;
    FrameSpec spec;
};

void PrintTo(const PaddedLayer1Case& c, std::ostream* os) {
    *os << c.name;
}

class PaddedLayer1Test : public StreamingTest,
                         public ::testing::WithParamInterface<PaddedLayer1Case> {};

TEST_P(PaddedLayer1Test, PlaysEveryFrameAfterAnUnpaddedFirst) {
    // A copy, because the loop switches its padding from frame to frame and the parameter itself
    // is const.
    FrameSpec spec = GetParam().spec;
    Bytes file;
    constexpr size_t kFrames = 20;
    for (size_t i = 0; i < kFrames; ++i) {
        // Frames 0, 3, 6 and so on up to 18 are unpadded, 7 of the 20, and the other 13 carry 4
        // bytes more. A reader that took the first frame's length for all of them would already
        // look for frame 2 at the wrong offset.
        spec.padding = i % 3 != 0;
        const Bytes frame = Frame(spec, static_cast<std::uint8_t>(i));
        file.insert(file.end(), frame.begin(), frame.end());
    }
    SourceGraph graph(file);
    ASSERT_TRUE(graph.Connected());
    LogCapture log;
    ASSERT_EQ(graph.PlayToEnd(), EC_COMPLETE);
    EXPECT_EQ(graph.Sink().Bytes(), file);
    EXPECT_EQ(log.Lines(), (Lines{"Read frame header error",
                                  "Not valid frame, m_nCurSamplePos " + std::to_string(kFrames)}));
}

INSTANTIATE_TEST_SUITE_P(
    Rates, PaddedLayer1Test,
    ::testing::Values(PaddedLayer1Case{"Mpeg2At22050Hz", {Mpeg::V2, 1, 32, 22050}},
                      PaddedLayer1Case{"Mpeg25At11025Hz", {Mpeg::V25, 1, 32, 11025}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(StreamingTest, FrameCutShortByTheEndOfTheFileCarriesOnlyItsBytes) {
    Bytes file = Frames(Cbr48k(), 10);
    const Bytes partial = Frame(Cbr48k(), 0x77);
    // The first 100 bytes hold the whole header, so the frame is recognized and only its body runs
    // out.
    file.insert(file.end(), partial.begin(), partial.begin() + 100);
    SourceGraph graph(file);
    ASSERT_TRUE(graph.Connected());
    ASSERT_EQ(graph.PlayToEnd(), EC_COMPLETE);

    // Sizes are compared in bytes here, since the last sample is not a whole number of frames.
    std::vector<size_t> sizes;
    for (const ReceivedSample& sample : graph.Sink().Samples()) {
        sizes.push_back(sample.bytes.size());
    }
    EXPECT_EQ(sizes, (std::vector<size_t>{5 * kFrame48k, 5 * kFrame48k, 100}));
    EXPECT_EQ(graph.Sink().Bytes(), file);
}

TEST_F(StreamingTest, DamagedHeaderIsPassedToTheNextFrame) {
    const Bytes before = NumberedFrames(Cbr48k(), 7);
    const Bytes after = NumberedFrames(Cbr48k(), 5);
    const Bytes file = Concat({before, Junk(kFrame48k), after});
    SourceGraph graph(file);
    ASSERT_TRUE(graph.Connected());
    LogCapture log;
    ASSERT_EQ(graph.PlayToEnd(), EC_COMPLETE);

    // Every frame but the damaged one, each unchanged, the frame count going on.
    EXPECT_EQ(FramesPerSample(graph.Sink().Samples(), kFrame48k), (std::vector<size_t>{5, 5, 2}));
    EXPECT_EQ(graph.Sink().Bytes(), Concat({before, after}));
    char position[64];
    std::snprintf(position, sizeof(position), "Not a valid MP3 frame header, nCurPos 0x%zX",
                  7 * kFrame48k + 4);
    char skipped[64];
    std::snprintf(skipped, sizeof(skipped), "Lost frame sync at 0x%zX, skipped %zu bytes",
                  7 * kFrame48k, kFrame48k);
    EXPECT_EQ(log.Lines(),
              (Lines{"Not a valid MP3 frame header.", position, skipped, "Read frame header error",
                     "Not valid frame, m_nCurSamplePos 12"}));
}

TEST_F(StreamingTest, DamageWithNoFrameAfterItEndsTheStream) {
    const Bytes file = Concat({Frames(Cbr48k(), 7), Junk(kFrame48k)});
    SourceGraph graph(file);
    ASSERT_TRUE(graph.Connected());
    LogCapture log;
    ASSERT_EQ(graph.PlayToEnd(), EC_COMPLETE);

    EXPECT_EQ(FramesPerSample(graph.Sink().Samples(), kFrame48k), (std::vector<size_t>{5, 2}));
    char position[64];
    std::snprintf(position, sizeof(position), "Not a valid MP3 frame header, nCurPos 0x%zX",
                  7 * kFrame48k + 4);
    EXPECT_EQ(log.Lines(), (Lines{"Not a valid MP3 frame header.", position,
                                  "Not valid frame, m_nCurSamplePos 7"}));
}

TEST_F(StreamingTest, BitrateRiseInAStreamNotMarkedVariableNeverOverrunsTheBuffers) {
    // The average of the first 1200 frames is the first frame's bitrate, so
    // the stream is taken as constant and the buffers sized for 384 bytes.
    FrameSpec loud = Cbr48k();
    loud.kbps = 320;
    // The louder frames start behind the 1200 that are averaged, so loading does not see the rise.
    // At 320 kbps and 48 kHz a frame takes 960 bytes, against the 385 named in the log line.
    const Bytes file = Concat({Frames(Cbr48k(), 1202), Frames(loud, 3)});
    SourceGraph graph(file);
    // Load and connection are checked apart so that the reader's verdict on the bitrate can be
    // looked at between them.
    ASSERT_EQ(graph.LoadResult(), S_OK);
    ASSERT_FALSE(graph.Source().Filter()->m_pReader->m_bVBR);
    ASSERT_EQ(graph.Connect(), S_OK);
    LogCapture log;
    // The failing stream sends an end of stream as well as an abort, so the wait is only required
    // to end with some event. Which events came is checked after the stop.
    EXPECT_NE(graph.PlayToEnd(), 0);
    // The stop waits for the streaming thread, which has then sent its event.
    ASSERT_EQ(graph.Graph().Stop(), S_OK);
    EXPECT_TRUE(Contains(graph.EventCodes(), EC_ERRORABORT));

    // The frames before the larger one come whole, the last sample ended early.
    const std::vector<size_t> frames = FramesPerSample(graph.Sink().Samples(), kFrame48k);
    // 1202 frames make 240 samples of five and one of two. The short sample shows that frames
    // already copied are delivered before the abort.
    ASSERT_EQ(frames.size(), 241u);
    EXPECT_EQ(frames.back(), 2u);
    EXPECT_EQ(graph.Sink().Bytes(), Bytes(file.begin(), file.begin() + 1202 * kFrame48k));
    EXPECT_EQ(graph.Sink().EndsOfStream(), 1);
    EXPECT_EQ(log.Lines(),
              (Lines{"FillBuffer(): Read Buffer error, m_nRawSampleSize 385, nSize 960"}));
}

// The sample's own size bounds the copy, whatever the allocator said.
TEST_F(StreamingTest, SamplesSmallerThanTheAllocatorSaysTakeTheFramesThatFit) {
    SinkOptions options;
    // 1925 bytes reported, 1525 made: three frames of 384 bytes fit, a fourth does not.
    options.bufferShortBy = 400;
    const Bytes file = NumberedFrames(Cbr48k(), 10);
    SourceGraph graph(file, options);
    ASSERT_TRUE(graph.Connected());
    ASSERT_EQ(graph.PlayToEnd(), EC_COMPLETE);

    EXPECT_EQ(FramesPerSample(graph.Sink().Samples(), kFrame48k),
              (std::vector<size_t>{3, 3, 3, 1}));
    EXPECT_EQ(graph.Sink().Bytes(), file);
}

TEST_F(StreamingTest, ReadFailureInTheMiddleOfASampleAbortsTheStream) {
    SourceGraph graph(Frames(Cbr48k(), 20));
    ASSERT_TRUE(graph.Connected());
    // The probe needs the reader that loading creates, and attaching it only now leaves the reads
    // of load and connection untouched.
    FileOpsProbe probe(*graph.Source().Filter()->m_pReader);
    // Picks out reads of one frame's length. The count of 3 falls within the first sample, which
    // would have taken five frames.
    probe.FailRead(static_cast<DWORD>(kFrame48k), 3);
    LogCapture log;
    EXPECT_NE(graph.PlayToEnd(), 0);
    // The stop waits for the streaming thread, which has then sent its event.
    ASSERT_EQ(graph.Graph().Stop(), S_OK);
    EXPECT_TRUE(Contains(graph.EventCodes(), EC_ERRORABORT));

    // The frames read before the failure are dropped with their sample. This differs from the
    // oversized frame above, where the frames already copied still go out.
    EXPECT_TRUE(graph.Sink().Samples().empty());
    EXPECT_EQ(graph.Sink().EndsOfStream(), 1);
    EXPECT_EQ(log.Lines(),
              (Lines{"FillBuffer(): Read Buffer error, m_nRawSampleSize 385, nSize 384"}));
}

TEST_F(StreamingTest, SeekWhileRunningFlushesAndRestartsAtTheFrameOfTheNewStart) {
    const Bytes file = NumberedFrames(Cbr48k(), 700);
    SourceGraph graph(file);
    // The first delivery is blocked in the sink, so the seek is sure to meet a stream that is
    // under way.
    ASSERT_TRUE(graph.RunHeld());

    const LONGLONG start = 12500 * kUnitsPerMs;
    EXPECT_EQ(SeekTo(graph.Source().Seeking().Get(), start), S_OK);
    graph.Sink().HoldReceive(false);
    ASSERT_TRUE(graph.Sink().WaitForEndsOfStream(1, kPatience));

    EXPECT_EQ(graph.Sink().Flushes(), 1);
    // The new segment carries the requested time itself, 12500 ms, although the frame it starts
    // with begins earlier.
    EXPECT_EQ(graph.Sink().Segments(), (std::vector<REFERENCE_TIME>{0, start}));
    // 12500 / 24 rounds down to 520, the frame that contains the requested time and starts at
    // 12480 ms. Frames 520 to 699 follow, and nothing of the sample that was held before the
    // flush.
    EXPECT_EQ(graph.Sink().Bytes(), From(file, 12500 / kFrameMs));
}

TEST_F(StreamingTest, SeekGivingStartAndStopRestartsTwice) {
    SourceGraph graph(NumberedFrames(Cbr48k(), 700));
    ASSERT_TRUE(graph.RunHeld());

    LONGLONG current = 1000 * kUnitsPerMs;
    LONGLONG stop = 2000 * kUnitsPerMs;
    // Start and stop are each applied as a change of their own, and each change flushes and
    // restarts the stream. That accounts for the two flushes expected from one call.
    EXPECT_EQ(graph.Source().Seeking()->SetPositions(&current, AM_SEEKING_AbsolutePositioning,
                                                     &stop, AM_SEEKING_AbsolutePositioning),
              S_OK);
    graph.Sink().HoldReceive(false);
    ASSERT_TRUE(graph.Sink().WaitForEndsOfStream(1, kPatience));
    EXPECT_EQ(graph.Sink().Flushes(), 2);
    // The stop is handed downstream but not enforced: the stream plays on to its end.
    EXPECT_EQ(graph.Sink().Segments().back(), current);
}

struct SeekBeyondCase {
    const char* name;
    size_t frames;
    LONGLONG startMs;
};

void PrintTo(const SeekBeyondCase& c, std::ostream* os) {
    *os << c.name;
}

class SeekBeyondTheEnd : public StreamingTest,
                         public ::testing::WithParamInterface<SeekBeyondCase> {};

// A stream of one frame too: its end lies past frame 0, not at it. A start
// beyond 32-bit milliseconds goes to the end too, not to its low 32 bits.
TEST_P(SeekBeyondTheEnd, EndsTheStreamAtOnce) {
    const size_t frames = GetParam().frames;
    SourceGraph graph(NumberedFrames(Cbr48k(), frames));
    ASSERT_TRUE(graph.RunHeld());

    LogCapture log;
    EXPECT_EQ(SeekTo(graph.Source().Seeking().Get(), GetParam().startMs * kUnitsPerMs), S_OK);
    graph.Sink().HoldReceive(false);
    ASSERT_TRUE(graph.Sink().WaitForEndsOfStream(1, kPatience));
    EXPECT_TRUE(graph.Sink().Samples().empty());
    const size_t endIndex = frames > 1 ? frames - 1 : 1;
    EXPECT_EQ(log.Lines(), (Lines{"Read frame header error",
                                  "Not valid frame, m_nCurSamplePos " + std::to_string(endIndex)}));
}

INSTANTIATE_TEST_SUITE_P(Streams, SeekBeyondTheEnd,
                         ::testing::Values(SeekBeyondCase{"SevenHundredFrames", 700, 20000},
                                           SeekBeyondCase{"OneFrame", 1, 20000},
                                           SeekBeyondCase{"TwoToTheThirtyTwoMs", 700, 1LL << 32},
                                           SeekBeyondCase{"WrappingToTheMiddle", 700,
                                                          (1LL << 32) + 12500},
                                           SeekBeyondCase{"Largest", 700, LLONG_MAX / kUnitsPerMs}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(StreamingTest, PositionsSetWhileStoppedAreStoredForTheNextRuns) {
    const Bytes file = NumberedFrames(Cbr48k(), 700);
    SourceGraph graph(file);
    ASSERT_TRUE(graph.Connected());
    const LONGLONG start = 12500 * kUnitsPerMs;
    EXPECT_EQ(SeekTo(graph.Source().Seeking().Get(), start), S_OK);
    // With no streaming thread there is nothing to flush, so the seek only stores the new start.
    EXPECT_EQ(graph.Sink().Flushes(), 0);

    // Each run starts at the stored start, not where the last one stopped.
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        // Records pile up across runs. Clearing them lets each run be compared with exactly one
        // segment and one stretch of the file.
        graph.Sink().ClearRecords();
        ASSERT_EQ(graph.PlayToEnd(), EC_COMPLETE);
        EXPECT_EQ(graph.Sink().Segments(), (std::vector<REFERENCE_TIME>{start}));
        EXPECT_EQ(graph.Sink().Bytes(), From(file, 12500 / kFrameMs));
        ASSERT_EQ(graph.Graph().Stop(), S_OK);
    }
}

// ExactLayout, read at Load: set, the Xing frame is not delivered and a seek
// lands on the audio frame of its time; absent or 0, the Xing frame counts
// as frame 0, as it always has.
struct ExactLayoutCase {
    const char* name;
    std::optional<DWORD> value;
    bool exact;
};

void PrintTo(const ExactLayoutCase& c, std::ostream* out) {
    *out << c.name;
}

class ExactLayoutSettingTest : public StreamingTest,
                               public ::testing::WithParamInterface<ExactLayoutCase> {};

TEST_P(ExactLayoutSettingTest, IsReadAtLoad) {
    const ExactLayoutCase& c = GetParam();
    if (c.value) SetExactLayout(*c.value);
    const Bytes xing = TagFrame(Cbr48k(), {.frames = 20, .bytes = 21 * kFrame48k});
    const Bytes audio = NumberedFrames(Cbr48k(), 20);
    const Bytes file = Concat({xing, audio});
    SourceGraph graph(file);
    ASSERT_TRUE(graph.Connected());
    LONGLONG duration = 0;
    ASSERT_EQ(graph.Source().Seeking()->GetDuration(&duration), S_OK);
    EXPECT_EQ(duration, 20 * kFrameMs * kUnitsPerMs);

    ASSERT_EQ(graph.PlayToEnd(), EC_COMPLETE);
    EXPECT_EQ(graph.Sink().Bytes(), c.exact ? audio : file);
    ASSERT_EQ(graph.Graph().Stop(), S_OK);

    // Read later, the setting reaches only the next Load.
    SetExactLayout(c.exact ? 0 : 1);
    graph.Sink().ClearRecords();
    EXPECT_EQ(SeekTo(graph.Source().Seeking().Get(), 10 * kFrameMs * kUnitsPerMs), S_OK);
    ASSERT_EQ(graph.PlayToEnd(), EC_COMPLETE);
    EXPECT_EQ(graph.Sink().Bytes(), From(c.exact ? audio : file, 10));
}

INSTANTIATE_TEST_SUITE_P(Settings, ExactLayoutSettingTest,
                         ::testing::Values(ExactLayoutCase{"NoKey", std::nullopt, false},
                                           ExactLayoutCase{"Zero", 0, false},
                                           ExactLayoutCase{"One", 1, true},
                                           ExactLayoutCase{"AnyNonZero", 7, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// By the time of the stop the thread has already read frames for the sample held in the sink. The
// second run delivers the whole file only if the reader is placed at the start again.
TEST_F(StreamingTest, StopAndRunAgainRestartsAtTheLastStart) {
    const Bytes file = NumberedFrames(Cbr48k(), 40);
    SourceGraph graph(file);
    ASSERT_TRUE(graph.RunHeld());
    ASSERT_EQ(graph.Graph().Stop(), S_OK);
    graph.Sink().HoldReceive(false);
    graph.Sink().ClearRecords();

    ASSERT_EQ(graph.PlayToEnd(), EC_COMPLETE);
    EXPECT_EQ(graph.Sink().Bytes(), file);
}

// The abort that ended the stream, or none: its code, result and whether a
// completion came before it.
struct StreamEnd {
    LONG code = 0;
    LONG_PTR result = 0;
    bool completedFirst = false;
};

StreamEnd AbortOf(const std::vector<graph::GraphEvent>& events) {
    StreamEnd end;
    for (const graph::GraphEvent& event : events) {
        if (event.code == EC_COMPLETE) end.completedFirst = true;
        if (event.code == EC_ERRORABORT) {
            end.code = event.code;
            end.result = event.param1;
            return end;
        }
    }
    return end;
}

TEST_F(StreamingTest, SuspendMidStreamAbortsTheStreamWithoutTouchingTheFile) {
    SourceGraph graph(Frames(Cbr48k(), 40));
    ASSERT_TRUE(graph.Connected());
    FileOpsProbe probe(*graph.Source().Filter()->m_pReader);
    graph.Sink().HoldReceive(true);
    ASSERT_EQ(graph.Graph().Run(), S_OK);
    ASSERT_TRUE(pal::power::WaitForRegistrations(1, kPatience));
    ASSERT_TRUE(graph.Sink().WaitForHeldReceive(kPatience));

    LogCapture log;
    ASSERT_EQ(pal::power::Suspend(), 1);
    ASSERT_TRUE(pal::power::WaitUntilRead(kPatience));
    // The monitor may still be acting on the message it took.
    for (int i = 0; i < 1000 && graph.Source().Filter()->m_pReader->m_bPowerOn.load() != 0; ++i) {
        Sleep(1);
    }
    ASSERT_EQ(graph.Source().Filter()->m_pReader->m_bPowerOn.load(), 0);
    probe.ResetCalls();
    graph.Sink().HoldReceive(false);
    LONG ended = 0;
    ASSERT_EQ(graph.Graph().WaitForCompletion(kPatience, &ended), S_OK);
    ASSERT_TRUE(graph.Sink().WaitForEndsOfStream(1, kPatience));

    EXPECT_EQ(ended, EC_ERRORABORT);
    const StreamEnd end = AbortOf(graph.Graph().Events());
    EXPECT_EQ(end.result, kStreamDeviceSuspended);
    EXPECT_FALSE(end.completedFirst);
    EXPECT_EQ(probe.Calls(), 0u);
    EXPECT_EQ(FramesPerSample(graph.Sink().Samples(), kFrame48k), (std::vector<size_t>{5}));
    EXPECT_EQ(log.Lines(),
              (Lines{"POWER_STATE_SUSPEND: 0", "Power OffQ!", "Read frame header error",
                     "Not valid frame, m_nCurSamplePos 5"}));
    pal::power::On();
}

// The power goes at either point where a frame read can be refused: the next
// header, or the frame's bytes after its header. Either way the stream
// aborts with the suspend's result after the last whole frame, and a seek to
// that frame once power is back delivers the rest of the file.
struct SuspendPointCase {
    const char* name;
    // The file routine call, counted from the second sample's first, inside
    // which the power goes; each frame takes a header read, a seek back over
    // it, a tell for the index and the frame's read.
    unsigned cutAtCall;
    size_t framesDelivered;
    Lines lines;
};

void PrintTo(const SuspendPointCase& c, std::ostream* os) {
    *os << c.name;
}

class SuspendPointTest : public StreamingTest,
                         public ::testing::WithParamInterface<SuspendPointCase> {};

TEST_P(SuspendPointTest, AbortsAfterTheLastWholeFrameAndASeekPlaysOn) {
    const SuspendPointCase& c = GetParam();
    SetMonitorPowerStatus(0);
    const Bytes file = NumberedFrames(Cbr48k(), 40);
    SourceGraph graph(file);
    ASSERT_TRUE(graph.Connected());
    CMP3Reader& reader = *graph.Source().Filter()->m_pReader;
    FileOpsProbe probe(reader);
    graph.Sink().HoldReceive(true);
    ASSERT_EQ(graph.Graph().Run(), S_OK);
    ASSERT_TRUE(graph.Sink().WaitForHeldReceive(kPatience));
    LogCapture log;
    // The first sample is held in the sink; the thread has not read on yet.
    probe.CutPowerAtCall(c.cutAtCall);
    graph.Sink().HoldReceive(false);
    LONG ended = 0;
    ASSERT_EQ(graph.Graph().WaitForCompletion(kPatience, &ended), S_OK);
    ASSERT_TRUE(graph.Sink().WaitForEndsOfStream(1, kPatience));

    EXPECT_EQ(ended, EC_ERRORABORT);
    const StreamEnd end = AbortOf(graph.Graph().Events());
    EXPECT_EQ(end.result, kStreamDeviceSuspended);
    EXPECT_FALSE(end.completedFirst);
    EXPECT_EQ(graph.Sink().Bytes(),
              Bytes(file.begin(),
                    file.begin() + static_cast<std::ptrdiff_t>(c.framesDelivered * kFrame48k)));
    EXPECT_EQ(graph.Source().Pin()->m_nCurSamplePos, static_cast<int>(c.framesDelivered));
    EXPECT_EQ(log.Lines(), c.lines);
    EXPECT_EQ(probe.CallsWithoutPower(), 0u);

    // Nothing goes on by itself once power is back; the seek does.
    reader.m_bPowerOn = 1;
    graph.Sink().ClearRecords();
    ASSERT_EQ(graph.Seek(static_cast<LONGLONG>(c.framesDelivered) * kFrameMs * kUnitsPerMs), S_OK);
    ASSERT_EQ(graph.Graph().WaitForCompletion(kPatience, &ended), S_OK);
    EXPECT_EQ(ended, EC_COMPLETE);
    // The completion may be the renderer's for the aborted run's end of
    // stream: the new run's bytes are all there at its own.
    ASSERT_TRUE(graph.Sink().WaitForEndsOfStream(1, kPatience));
    EXPECT_EQ(graph.Sink().Bytes(), From(file, c.framesDelivered));
}

INSTANTIATE_TEST_SUITE_P(
    RefusalPoints, SuspendPointTest,
    ::testing::Values(
        // Inside frame 7's own read: frame 8's header is refused.
        SuspendPointCase{
            "NextHeader",
            12,
            8,
            {"Power OffQ!", "Read frame header error", "Not valid frame, m_nCurSamplePos 8"}},
        // Inside the seek back over frame 7's header: its tell and its bytes are refused.
        SuspendPointCase{"FrameBytes",
                         10,
                         7,
                         {"Power OffQ!", "Power OffQ!",
                          "FillBuffer(): Read Buffer error, m_nRawSampleSize 385, nSize 384"}}),
    [](const ::testing::TestParamInfo<SuspendPointCase>& info) {
        return std::string(info.param.name);
    });

// A run that cannot place the reader goes on from where it stands: here the
// power went while stopped, so the first header is refused too and the
// stream aborts as suspended.
TEST_F(StreamingTest, RunThatCannotPlaceTheReaderStreamsFromWhereItStands) {
    SourceGraph graph(Frames(Cbr48k(), 20));
    ASSERT_TRUE(graph.Connected());
    ASSERT_EQ(graph.Graph().Pause(), S_OK);
    ASSERT_EQ(graph.Graph().Run(), S_OK);
    ASSERT_TRUE(pal::power::WaitForRegistrations(1, kPatience));
    // A stop from Running leaves the monitor listening.
    ASSERT_EQ(graph.Graph().Stop(), S_OK);
    CMP3Reader* pReader = graph.Source().Filter()->m_pReader;
    LogCapture log;
    ASSERT_EQ(pal::power::Suspend(), 1);
    ASSERT_TRUE(pal::power::WaitUntilRead(kPatience));
    for (int i = 0; i < 1000 && pReader->m_bPowerOn.load() != 0; ++i) Sleep(1);
    ASSERT_EQ(pReader->m_bPowerOn.load(), 0);
    graph.Sink().ClearRecords();

    // The pause ends the monitor, which has written its line, and keeps the flag at 0.
    ASSERT_EQ(graph.Graph().Pause(), S_OK);
    ASSERT_TRUE(graph.Sink().WaitForEndsOfStream(1, kPatience));
    ASSERT_EQ(graph.Graph().Stop(), S_OK);

    EXPECT_TRUE(graph.Sink().Samples().empty());
    EXPECT_EQ(AbortOf(graph.Graph().Events()).result, kStreamDeviceSuspended);
    EXPECT_EQ(log.Lines(), (Lines{"POWER_STATE_SUSPEND: 0", "Power Off!", "Init Frame Pos error",
                                  "Power OffQ!", "Read frame header error",
                                  "Not valid frame, m_nCurSamplePos 0", "Power Off!"}));
    pal::power::On();
}

TEST_F(StreamingTest, SeekingAnswersAfterLoad) {
    SourceFilter source;
    const ScratchFile file(Frames(Cbr48k(), 700));
    ASSERT_EQ(source.Load(file.WidePath()), S_OK);
    const ComPtr<IMediaSeeking> seeking = source.Seeking();
    ASSERT_TRUE(seeking);
    DWORD durationMs = 0;
    DWORD frameCount = 0;
    source.Filter()->m_pReader->GetDuration(&durationMs, &frameCount);
    // 700 * 24 = 16800 ms, which the seeking interface reports as 168000000 units.
    ASSERT_EQ(durationMs, 700 * kFrameMs);

    LONGLONG duration = 0;
    LONGLONG stop = 0;
    // Starts at -1 so that the 0 expected from GetPositions must have been written by the call.
    LONGLONG current = -1;
    DWORD caps = 0;
    double rate = 0;
    EXPECT_EQ(seeking->GetDuration(&duration), S_OK);
    EXPECT_EQ(duration, LONGLONG{durationMs} * kUnitsPerMs);
    EXPECT_EQ(seeking->GetStopPosition(&stop), S_OK);
    EXPECT_EQ(stop, duration);
    EXPECT_EQ(seeking->GetPositions(&current, &stop), S_OK);
    EXPECT_EQ(current, 0);
    EXPECT_EQ(seeking->GetCapabilities(&caps), S_OK);
    EXPECT_EQ(caps, 0x7Fu);
    // Setting a rate is refused even for 1.0, the very rate that GetRate reports.
    EXPECT_EQ(seeking->SetRate(1.0), E_NOTIMPL);
    EXPECT_EQ(seeking->SetRate(2.0), E_NOTIMPL);
    EXPECT_EQ(seeking->GetRate(&rate), S_OK);
    EXPECT_EQ(rate, 1.0);
    // The position can be had only through GetPositions, which answers 0 here as nothing has been
    // sought.
    EXPECT_EQ(seeking->GetCurrentPosition(&current), E_NOTIMPL);

    IQualityControl* pQuality = NULL;
    ASSERT_EQ(static_cast<IPin*>(source.Pin())
                  ->QueryInterface(IID_IQualityControl, reinterpret_cast<void**>(&pQuality)),
              S_OK);
    // The pin offers the quality interface but turns the message down, so it does not adapt to a
    // late renderer.
    EXPECT_EQ(pQuality->Notify(source.Base(), Quality{}), E_FAIL);
    // Gives back the reference that QueryInterface added.
    pQuality->Release();
}

struct RingToneSettingCase {
    const char* name;
    // Looked at only when there is no value, since writing a value needs the key anyway.
    bool keyExists;
    // Empty means that no value is written, which is a different case from a stored 0 even though
    // both are expected to read as 0.
    std::optional<DWORD> value;
    DWORD expected;
};

void PrintTo(const RingToneSettingCase& c, std::ostream* os) {
    *os << c.name;
}

class RingToneSettingTest : public StreamingTest,
                            public ::testing::WithParamInterface<RingToneSettingCase> {};

TEST_P(RingToneSettingTest, IsReadWhenThePinIsMade) {
    const RingToneSettingCase& c = GetParam();
    if (c.value) {
        SetLoadByRingTone(*c.value);
    } else if (c.keyExists) {
        HKEY key = NULL;
        // Makes the key without a value in it. Closing the handle afterwards leaves the key in
        // place for the filter to find.
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, W("Software\\Kestrow\\RingTone"), 0, NULL, 0,
                                  KEY_ALL_ACCESS, NULL, &key, NULL),
                  ERROR_SUCCESS);
        RegCloseKey(key);
    }
    SourceFilter source;
    const ScratchFile file(Frames(Cbr48k(), 10));
    ASSERT_EQ(source.Load(file.WidePath()), S_OK);
    // The number is kept as stored: 7 stays 7 and is not reduced to 1, so code using the field
    // should test for non-zero.
    EXPECT_EQ(source.Pin()->m_bLoadByRingTone, c.expected);
    // Read once per pin: a later change reaches only the next filter.
    SetLoadByRingTone(c.expected == 0 ? 1 : 0);
    EXPECT_EQ(source.Pin()->m_bLoadByRingTone, c.expected);
}

INSTANTIATE_TEST_SUITE_P(Settings, RingToneSettingTest,
                         ::testing::Values(RingToneSettingCase{"NoKey", false, std::nullopt, 0},
                                           RingToneSettingCase{"NoValue", true, std::nullopt, 0},
                                           RingToneSettingCase{"Zero", true, 0, 0},
                                           RingToneSettingCase{"One", true, 1, 1},
                                           RingToneSettingCase{"AnyNonZero", true, 7, 7}),
                         [](const ::testing::TestParamInfo<RingToneSettingCase>& info) {
                             return info.param.name;
                         });

}  // namespace
}  // namespace tavik::test
