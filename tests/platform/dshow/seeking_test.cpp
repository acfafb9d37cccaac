// CSourceSeeking on the numbered stream: what it answers, how SetPositions
// stores positions and calls ChangeStop and ChangeStart, and a seek that
// restarts the streaming thread.
#include <gtest/gtest.h>
#include <streams.h>

#include <ostream>

#include <string>
#include <vector>

#include "graph_fixture.h"

namespace tavik::test {
namespace {

using Calls = std::vector<std::string>;
using Timeline = std::vector<std::string>;
// The largest signed 64-bit value. The defaults use it for the duration, the stop position and the
// latest available time, so it stands for a stream with no known end.
constexpr LONGLONG kMaxTime = 0x7FFFFFFFFFFFFFFFLL;

using SeekingTest = SourceSinkTest;

TEST_F(SeekingTest, StartsWithTheBaseDefaults) {
    DWORD caps = 0;
    ASSERT_EQ(Seeking()->GetCapabilities(&caps), S_OK);
    EXPECT_EQ(caps, 0x3Fu);
    LONGLONG value = 0;
    ASSERT_EQ(Seeking()->GetDuration(&value), S_OK);
    EXPECT_EQ(value, kMaxTime);
    ASSERT_EQ(Seeking()->GetStopPosition(&value), S_OK);
    EXPECT_EQ(value, kMaxTime);
    // The variables are preset to values other than the expected ones, so a call that returns S_OK
    // without writing its result still fails the test.
    LONGLONG current = -1;
    LONGLONG stop = 0;
    ASSERT_EQ(Seeking()->GetPositions(&current, &stop), S_OK);
    EXPECT_EQ(current, 0);
    EXPECT_EQ(stop, kMaxTime);
    EXPECT_EQ(Seeking()->GetCurrentPosition(&value), E_NOTIMPL);
    double rate = 0;
    ASSERT_EQ(Seeking()->GetRate(&rate), S_OK);
    EXPECT_EQ(rate, 1.0);
    ASSERT_EQ(Seeking()->GetPreroll(&value), S_OK);
    EXPECT_EQ(value, 0);
    LONGLONG earliest = -1;
    LONGLONG latest = 0;
    ASSERT_EQ(Seeking()->GetAvailable(&earliest, &latest), S_OK);
    EXPECT_EQ(earliest, 0);
    EXPECT_EQ(latest, kMaxTime);
    GUID format = GUID_NULL;
    ASSERT_EQ(Seeking()->GetTimeFormat(&format), S_OK);
    EXPECT_EQ(format, TIME_FORMAT_MEDIA_TIME);
    ASSERT_EQ(Seeking()->QueryPreferredFormat(&format), S_OK);
    EXPECT_EQ(format, TIME_FORMAT_MEDIA_TIME);
}

// Goes from the pin to IMediaSeeking and back by QueryInterface. Comparing interface pointers of
// the same type matters, since two interfaces of one object may have different addresses.
TEST_F(SeekingTest, ThePinHandsOutItsSeekingFace) {
    IMediaSeeking* pSeeking = nullptr;
    ASSERT_EQ(SourcePin()->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&pSeeking)),
              S_OK);
    EXPECT_EQ(pSeeking, Seeking());
    // And the seeking face leads back to the pin.
    IPin* pPin = nullptr;
    ASSERT_EQ(pSeeking->QueryInterface(IID_IPin, reinterpret_cast<void**>(&pPin)), S_OK);
    EXPECT_EQ(pPin, SourcePin());
    // Each successful QueryInterface added a reference, so both are given back here; otherwise the
    // pin would outlive the test's other references.
    pPin->Release();
    pSeeking->Release();
}

// The GUID is held by address because the calls under test take a pointer. It also means that
// building the case table doesn't read the GUIDs.
struct TimeFormatCase {
    const char* name;
    const GUID* format;
    // S_FALSE is a success code: an unsupported format is an answer to the question and not an
    // error.
    HRESULT supported;  // IsFormatSupported and IsUsingTimeFormat
    // Choosing an unsupported format, by contrast, is a real failure, E_INVALIDARG.
    HRESULT set;
};

// Test names and failure messages show the case, not its bytes.
void PrintTo(const TimeFormatCase& c, std::ostream* os) {
    *os << c.name;
}

class TimeFormatTest : public SourceSinkTest,
                       public ::testing::WithParamInterface<TimeFormatCase> {};

// Asks both questions before SetTimeFormat, so the answers describe the format in use from the
// start and not one that the case has just set.
TEST_P(TimeFormatTest, OnlyMediaTimeIsSupported) {
    EXPECT_EQ(Seeking()->IsFormatSupported(GetParam().format), GetParam().supported);
    EXPECT_EQ(Seeking()->IsUsingTimeFormat(GetParam().format), GetParam().supported);
    EXPECT_EQ(Seeking()->SetTimeFormat(GetParam().format), GetParam().set);
}

// The lambda turns the case name into the last part of the test name, as in
// Formats/TimeFormatTest.OnlyMediaTimeIsSupported/MediaTime. GoogleTest needs these names to be
// unique and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(
    Formats, TimeFormatTest,
    ::testing::Values(TimeFormatCase{"MediaTime", &TIME_FORMAT_MEDIA_TIME, S_OK, S_OK},
                      TimeFormatCase{"Frame", &TIME_FORMAT_FRAME, S_FALSE, E_INVALIDARG},
                      TimeFormatCase{"Byte", &TIME_FORMAT_BYTE, S_FALSE, E_INVALIDARG},
                      TimeFormatCase{"Sample", &TIME_FORMAT_SAMPLE, S_FALSE, E_INVALIDARG},
                      TimeFormatCase{"Field", &TIME_FORMAT_FIELD, S_FALSE, E_INVALIDARG},
                      TimeFormatCase{"None", &TIME_FORMAT_NONE, S_FALSE, E_INVALIDARG}),
    [](const ::testing::TestParamInfo<TimeFormatCase>& info) { return info.param.name; });

// Either format may be null, which is why these are pointers and not references.
struct ConversionCase {
    const char* name;
    const GUID* target;
    const GUID* source;
    HRESULT expected;
};

void PrintTo(const ConversionCase& c, std::ostream* os) {
    *os << c.name;
}

class ConversionTest : public SourceSinkTest,
                       public ::testing::WithParamInterface<ConversionCase> {};

// The target format comes before the value and the source format after it, so the cases name the
// formats in that order too. The converted value is compared only on S_OK; what a refused
// conversion leaves in target is not fixed here.
TEST_P(ConversionTest, ConvertsMediaTimeToItself) {
    LONGLONG target = 0;
    EXPECT_EQ(Seeking()->ConvertTimeFormat(&target, GetParam().target, 1234, GetParam().source),
              GetParam().expected);
    if (GetParam().expected == S_OK) {
        EXPECT_EQ(target, 1234);
    }
}

// The two refused cases put the foreign format once on each side, so checking just one of the
// formats would not pass.
INSTANTIATE_TEST_SUITE_P(
    Conversions, ConversionTest,
    ::testing::Values(
        ConversionCase{"MediaTimeBothWays", &TIME_FORMAT_MEDIA_TIME, &TIME_FORMAT_MEDIA_TIME, S_OK},
        // A null format stands for the one in use.
        ConversionCase{"NullFormats", nullptr, nullptr, S_OK},
        ConversionCase{"ToFrames", &TIME_FORMAT_FRAME, &TIME_FORMAT_MEDIA_TIME, E_INVALIDARG},
        ConversionCase{"FromBytes", &TIME_FORMAT_MEDIA_TIME, &TIME_FORMAT_BYTE, E_INVALIDARG}),
    [](const ::testing::TestParamInfo<ConversionCase>& info) { return info.param.name; });

// Has no name of its own: the suite below gives no name generator, so GoogleTest numbers the cases
// from 0, and PrintTo shows the mask in a failure message.
struct CapabilityCase {
    DWORD asked;
    HRESULT expected;
};

void PrintTo(const CapabilityCase& c, std::ostream* os) {
    *os << "capabilities " << c.asked;
}

class CapabilityTest : public SourceSinkTest,
                       public ::testing::WithParamInterface<CapabilityCase> {};

// CheckCapabilities takes a pointer and could write through it. The second check requires the mask
// to come back unchanged even when the answer is S_FALSE.
TEST_P(CapabilityTest, ChecksAgainstTheCapabilities) {
    DWORD asked = GetParam().asked;
    EXPECT_EQ(Seeking()->CheckCapabilities(&asked), GetParam().expected);
    EXPECT_EQ(asked, GetParam().asked);
}

// S_OK needs every asked bit to be present. The last case joins a supported capability with an
// unsupported one and gets S_FALSE, so a partial match is not enough.
INSTANTIATE_TEST_SUITE_P(
    Capabilities, CapabilityTest,
    ::testing::Values(CapabilityCase{AM_SEEKING_CanSeekAbsolute, S_OK}, CapabilityCase{0x3F, S_OK},
                      CapabilityCase{AM_SEEKING_CanPlayBackwards, S_FALSE},
                      CapabilityCase{AM_SEEKING_CanSeekAbsolute | AM_SEEKING_CanDoSegments,
                                     S_FALSE}));

// One call of SetPositions and what it leaves behind. A value whose flags say no positioning is
// passed all the same and must be ignored.
struct PositionCase {
    const char* name;
    LONGLONG current;
    DWORD currentFlags;
    LONGLONG stop;
    DWORD stopFlags;
    HRESULT expected;
    LONGLONG start;  // stored afterwards; they start at 100 and 1000
    LONGLONG end;
    // The change calls this case adds, in order; an empty list means that none may be made.
    Calls calls;
};

void PrintTo(const PositionCase& c, std::ostream* os) {
    *os << c.name;
}

// Seeds both positions before each case. With the start at 100 and the stop at 1000, relative and
// incremental results differ from the absolute ones.
class SetPositionsTest : public SourceSinkTest, public ::testing::WithParamInterface<PositionCase> {
  protected:
    void SetUp() override {
        LONGLONG start = 100;
        LONGLONG stop = 1000;
        ASSERT_EQ(Seeking()->SetPositions(&start, AM_SEEKING_AbsolutePositioning, &stop,
                                          AM_SEEKING_AbsolutePositioning),
                  S_OK);
        // The seeding above makes change calls of its own. Their count is kept so that the test
        // can look at the later ones alone.
        m_callsBefore = Stream()->ChangeCalls().size();
    }
    size_t m_callsBefore = 0;
};

TEST_P(SetPositionsTest, StoresThenCallsChangeStopBeforeChangeStart) {
    const PositionCase& c = GetParam();
    // SetPositions takes non-const pointers and the case is const, so it gets copies.
    LONGLONG current = c.current;
    LONGLONG stop = c.stop;
    EXPECT_EQ(Seeking()->SetPositions(&current, c.currentFlags, &stop, c.stopFlags), c.expected);
    LONGLONG storedStart = 0;
    LONGLONG storedStop = 0;
    ASSERT_EQ(Seeking()->GetPositions(&storedStart, &storedStop), S_OK);
    EXPECT_EQ(storedStart, c.start);
    EXPECT_EQ(storedStop, c.end);
    // Both iterators below must come from one vector, so the list is held in a local. If seeding
    // left two calls and the case adds ChangeStart, the slice from index 2 is {"ChangeStart"}.
    const Calls all = Stream()->ChangeCalls();
    EXPECT_EQ(Calls(all.begin() + static_cast<std::ptrdiff_t>(m_callsBefore), all.end()), c.calls);
    EXPECT_TRUE(Stream()->SeekingLockFreeInChange());
}

constexpr DWORD kNone = AM_SEEKING_NoPositioning;
constexpr DWORD kAbsolute = AM_SEEKING_AbsolutePositioning;
constexpr DWORD kRelative = AM_SEEKING_RelativePositioning;
constexpr DWORD kIncremental = AM_SEEKING_IncrementalPositioning;

// A relative value is added to the stored one: 100 + 25 gives 125 and 1000 - 100 gives 900.
// Incremental works for the stop, 200 + 300 = 500, but is refused for the start, and then both
// positions stay as they were and no change call is made.
INSTANTIATE_TEST_SUITE_P(
    Positions, SetPositionsTest,
    ::testing::Values(
        PositionCase{"AbsoluteStart", 50, kAbsolute, 0, kNone, S_OK, 50, 1000, {"ChangeStart"}},
        PositionCase{"AbsoluteStop", 0, kNone, 700, kAbsolute, S_OK, 100, 700, {"ChangeStop"}},
        PositionCase{
            "Both", 50, kAbsolute, 700, kAbsolute, S_OK, 50, 700, {"ChangeStop", "ChangeStart"}},
        PositionCase{"RelativeStart", 25, kRelative, 0, kNone, S_OK, 125, 1000, {"ChangeStart"}},
        PositionCase{"RelativeStop", 0, kNone, -100, kRelative, S_OK, 100, 900, {"ChangeStop"}},
        // An incremental stop counts from the new start.
        PositionCase{"IncrementalStop",
                     200,
                     kAbsolute,
                     300,
                     kIncremental,
                     S_OK,
                     200,
                     500,
                     {"ChangeStop", "ChangeStart"}},
        PositionCase{"Neither", 5, kNone, 5, kNone, S_OK, 100, 1000, {}},
        // The modifier flags do not change the positioning.
        PositionCase{"StartWithKeyFrameFlag",
                     60,
                     kAbsolute | AM_SEEKING_SeekToKeyFrame,
                     0,
                     kNone,
                     S_OK,
                     60,
                     1000,
                     {"ChangeStart"}},
        PositionCase{"IncrementalStart", 5, kIncremental, 0, kNone, E_INVALIDARG, 100, 1000, {}}),
    [](const ::testing::TestParamInfo<PositionCase>& info) { return info.param.name; });

// The other half of each call is valid, yet no change call follows: the pointers are checked
// before either position takes effect.
TEST_F(SeekingTest, APositionWithoutItsValueIsRefused) {
    LONGLONG stop = 5;
    EXPECT_EQ(Seeking()->SetPositions(nullptr, kAbsolute, &stop, kAbsolute), E_POINTER);
    EXPECT_EQ(Seeking()->SetPositions(&stop, kAbsolute, nullptr, kAbsolute), E_POINTER);
    EXPECT_TRUE(Stream()->ChangeCalls().empty());
}

// Each change call gets its own result, S_FALSE for the stop and E_ABORT for the start. With both
// positions set, ChangeStart runs last and its E_ABORT is returned; with the stop alone, S_FALSE
// comes through.
TEST_F(SeekingTest, SetPositionsAnswersWithTheLastChange) {
    Stream()->SetChangeResults(S_FALSE, E_ABORT);
    LONGLONG start = 1;
    LONGLONG stop = 2;
    EXPECT_EQ(Seeking()->SetPositions(&start, kAbsolute, &stop, kAbsolute), E_ABORT);
    // A null start is accepted here because its flags ask for no positioning.
    EXPECT_EQ(Seeking()->SetPositions(nullptr, kNone, &stop, kAbsolute), S_FALSE);
}

TEST_F(SeekingTest, SetRateStoresTheRateThenCallsChangeRate) {
    EXPECT_EQ(Seeking()->SetRate(2.0), S_OK);
    double rate = 0;
    ASSERT_EQ(Seeking()->GetRate(&rate), S_OK);
    EXPECT_EQ(rate, 2.0);
    EXPECT_EQ(Stream()->ChangeCalls(), (Calls{"ChangeRate"}));
}

TEST_F(SeekingTest, ASeekWhileStreamingRestartsAtTheNewStart) {
    Stream()->SetSeekRestarts(true);
    // The first number is the buffer count. With two buffers, both kept by the sink, the thread
    // stalls after two samples, which makes the timeline below exact and not a matter of timing.
    Sink()->SetRequirements({2, 4, 1, 0});
    Sink()->HoldSamples(true);
    ASSERT_EQ(Connect(), S_OK);
    ASSERT_EQ(RunGraph(), S_OK);
    // After two receives no buffer is left, so the seek has to free a thread that can't go on by
    // itself.
    ASSERT_TRUE(Sink()->WaitForReceives(2));

    LONGLONG start = 500 * kUnitsPerSample;
    ASSERT_EQ(Seeking()->SetPositions(&start, kAbsolute, nullptr, kNone), S_OK);
    ASSERT_TRUE(Sink()->WaitFor("sample 501"));
    // Both buffers are held again: nothing more arrives until the stop.
    EXPECT_EQ(Sink()->Timeline(),
              (Timeline{"segment 0", "sample 0", "sample 1", "begin-flush", "end-flush",
                        "segment 500", "sample 500", "sample 501"}));
    // One play from the start of the run and one after the seek, on the same thread: the restart
    // does not create a new one.
    EXPECT_EQ(Stream()->StartPlays(), 2);
    EXPECT_EQ(Stream()->ThreadCreates(), 1);
}

TEST_F(SeekingTest, SeeksFollowingEachOtherEachRestartTheStream) {
    Stream()->SetSeekRestarts(true);
    Sink()->SetRequirements({2, 4, 1, 0});
    Sink()->HoldSamples(true);
    ASSERT_EQ(Connect(), S_OK);
    ASSERT_EQ(RunGraph(), S_OK);
    for (int seek = 1; seek <= 20; ++seek) {
        // Every round seeks to a different place, so the wait below can't be met by an earlier
        // sample: round 3 starts at sample 3000 and waits for "sample 3001".
        LONGLONG start = 1000LL * seek * kUnitsPerSample;
        ASSERT_EQ(Seeking()->SetPositions(&start, kAbsolute, nullptr, kNone), S_OK);
        ASSERT_TRUE(Sink()->WaitFor("sample " + std::to_string(1000 * seek + 1)));
    }
    // The first play plus one for each of the 20 seeks.
    EXPECT_EQ(Stream()->StartPlays(), 21);
    EXPECT_EQ(Stream()->ThreadCreates(), 1);
}

// Restarting is switched on, so it is the stopped state that keeps the seek from flushing or
// sending anything. The stored start takes effect at the next pause.
TEST_F(SeekingTest, ASeekWhileStoppedOnlyStoresTheStart) {
    Stream()->SetSeekRestarts(true);
    // The end is a position in the stream, not a count: starting at 5 with the end at 7 delivers
    // samples 5 and 6.
    Stream()->SetEnd(7, S_FALSE);
    ASSERT_EQ(Connect(), S_OK);
    LONGLONG start = 5 * kUnitsPerSample;
    ASSERT_EQ(Seeking()->SetPositions(&start, kAbsolute, nullptr, kNone), S_OK);
    EXPECT_TRUE(Sink()->Timeline().empty());
    ASSERT_EQ(PauseGraph(), S_OK);
    ASSERT_TRUE(Sink()->WaitFor("eos"));
    EXPECT_EQ(Sink()->Timeline(), (Timeline{"segment 5", "sample 5", "sample 6", "eos"}));
}

}  // namespace
}  // namespace tavik::test
