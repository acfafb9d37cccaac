// Loading: where the audio begins and ends behind junk and tags, the state a
// load leaves, and every way a load fails with its log trail.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

#include <widetext.h>

#include "pal/fault.h"
#include "reader_on_file.h"

namespace {

using namespace tavik::test;

// The length is 144 x 128000 / 44100 = 417.96, rounded down because the frame is unpadded.
const FrameSpec kCbr{};  // MPEG-1 Layer III, 128 kbit/s, 44.1 kHz: 417-byte frames

// An ID3v2 tag whose body is S bytes: a title frame and padding, or with a
// footer (which rules out padding) a title frame that fills the body.
Bytes TagOfSize(std::size_t bodySize, bool footer = false) {
    // An ID3v2 text frame has a 10-byte header and one encoding byte before its characters. The
    // body size must cover these, and the 9-character title too when there is no footer, or the
    // unsigned subtractions below wrap around.
    constexpr std::size_t kFrameHeaderAndEncoding = 11;
    if (footer) {
        return Id3v2Builder(4)
            .Text("TIT2", 0, Chars(std::string(bodySize - kFrameHeaderAndEncoding, 't')))
            .Footer()
            .Build();
    }
    const std::string title = "Tag title";
    // For a body of 1000 the padding is 1000 - 11 - 9 = 980 bytes. With its 10-byte header the tag
    // then takes 1010 bytes; a footer adds another 10.
    return Id3v2Builder(4)
        .Text("TIT2", 0, Chars(title))
        .Padding(bodySize - kFrameHeaderAndEncoding - title.size())
        .Build();
}

struct LayoutCase {
    std::string name;
    Bytes file;
    // Start of the data once leading junk is skipped: the tag if one comes first, otherwise the
    // first frame.
    DWORD dataStart;
    // Offset of the first audio frame, behind any ID3v2 tag and the zeros after it.
    DWORD begin;
    // One past the last audio byte, so a trailing ID3v1 tag lies outside.
    DWORD end;
};

// GoogleTest finds this by argument type and prints the name in place of the raw bytes of the
// case.
void PrintTo(const LayoutCase& c, std::ostream* out) {
    *out << c.name;
}

class StreamLayout : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(StreamLayout, FindsWhereTheAudioBeginsAndEnds) {
    const LayoutCase& c = GetParam();
    ReaderOnFile file(c.file);
    ASSERT_EQ(file.Load(), 1);
    EXPECT_EQ(file->m_nlDataStart, c.dataStart);
    EXPECT_EQ(file->m_nlBegin, c.begin);
    EXPECT_EQ(file->m_nlEnd, c.end);
    // Ready to stream: at the first frame, with its header decoded.
    EXPECT_EQ(file->TellFile(), static_cast<LONG>(c.begin));
    EXPECT_EQ(file->m_nFrameSize, 417u);
    EXPECT_NE(file->m_pFramePos, nullptr);
    EXPECT_NE(file->m_pFile, nullptr);
}

std::vector<LayoutCase> LayoutCases() {
    const Bytes audio = Frames(kCbr, 10);
    const Bytes v1 = Id3v1Tag{.title = "V1 title"}.Build();
    const DWORD size = static_cast<DWORD>(audio.size());
    // The size bytes 0, 0, 1, 0x81 come to 257, the length of the junk; with the 10 header bytes
    // the first frame stands at 267.
    Bytes wholeByteSize = Concat({Chars("ID3"), {3, 0, 0, 0, 0, 1, 0x81}, Junk(257), audio});
    return {
        {"FrameAtTheStart", audio, 0, 0, size},
        {"ZerosBeforeTheFirstFrame", Concat({Junk(100), audio}), 100, 100, size + 100},
        {"JunkAcrossScanChunks", Concat({Junk(150, 'x'), audio}), 150, 150, size + 150},
        {"ID3v2", Concat({TagOfSize(1000), audio}), 0, 1010, size + 1010},
        {"ID3v2WithFooter", Concat({TagOfSize(1000, true), audio}), 0, 1020, size + 1020},
        {"ID3v2ThenZeros", Concat({TagOfSize(1000), Junk(500), audio}), 0, 1510, size + 1510},
        {"JunkThenID3v2", Concat({Junk(30, 'x'), TagOfSize(1000), audio}), 30, 1040, size + 1040},
        // Size bytes with their top bit set count whole: 1 * 128 + 0x81.
        {"ID3v2SizeBytesTakenWhole", wholeByteSize, 0, 267, size + 267},
        {"ID3v1", Concat({audio, v1}), 0, 0, size},
        {"ID3v2AndID3v1", Concat({TagOfSize(1000), audio, v1}), 0, 1010, size + 1010},
    };
}

// The case names become part of the test names, so they must be unique and free of spaces and
// punctuation.
INSTANTIATE_TEST_SUITE_P(Files, StreamLayout, ::testing::ValuesIn(LayoutCases()),
                         [](const auto& info) { return info.param.name; });

// The ID3v2 tag holds a title but no artist. The title must therefore come from it although the
// ID3v1 tag has one as well, and the artist must be filled in from the ID3v1 tag.
TEST(LoadFile, ReadsBothTagsWithTheID3v2TextFirst) {
    ReaderOnFile file(Concat({TagOfSize(200), Frames(kCbr, 10),
                              Id3v1Tag{.title = "V1 title", .artist = "V1 artist"}.Build()}));
    ASSERT_EQ(file.Load(), 1);
    ASSERT_NE(file->GetTitle(), nullptr);
    EXPECT_EQ(AsUtf16(file->GetTitle()), u"Tag title");
    ASSERT_NE(file->GetArtist(), nullptr);
    EXPECT_EQ(AsUtf16(file->GetArtist()), u"V1 artist");
}

TEST(LoadFile, ASuccessfulLoadLogsTheOpenAndTheEndOfTheAveraging) {
    const Bytes audio = Frames(kCbr, 10);
    ReaderOnFile plain(audio);
    ASSERT_EQ(plain.Load(), 1);
    // Ten frames are too few to end the averaging by count, so it runs into the end of the file
    // and logs that; the load still succeeds.
    EXPECT_EQ(plain.Log(), Join({OpenLines(), {"Read frame header error"}}));

    // The averaging stops at the ID3v1 tag, 4170 = 0x104A bytes in.
    ReaderOnFile tagged(Concat({audio, Id3v1Tag{.title = "T"}.Build()}));
    ASSERT_EQ(tagged.Load(), 1);
    // The logged position lies 4 bytes past the start of the tag, because the header bytes have
    // been read by the time they are rejected.
    EXPECT_EQ(
        tagged.Log(),
        Join({OpenLines(),
              {"Not a valid MP3 frame header.", "Not a valid MP3 frame header, nCurPos 0x104E"}}));
}

TEST(LoadFile, TheFieldsDescribeTheFirstFrameAfterTheAveraging) {
    const FrameSpec first{.kbps = 128, .sampleRate = 48000, .channels = Channels::Mono};
    // These frames differ from the first in bitrate, rate, padding and mode, so a field left over
    // from the last header averaged would show below.
    const FrameSpec later{.kbps = 320, .sampleRate = 44100, .padding = true};
    // The second frame confirms the first: the same version, layer and rate.
    ReaderOnFile file(Concat({Frames(first, 2), Frames(later, 30)}));
    ASSERT_EQ(file.Load(), 1);
    EXPECT_EQ(file->m_nSampleRate, 48000u);
    EXPECT_EQ(file->m_nBitrate, 128000u);
    EXPECT_EQ(file->m_nFrameSize, 384u);
    EXPECT_EQ(file->m_nHeadMode, 8);
    EXPECT_EQ(file->m_b44kHz, 0);
    EXPECT_EQ(file->m_bVBR, 1);
}

// The reverse of the case above: the last headers averaged are 48 kHz, yet the flag must still
// tell of the first frame.
TEST(LoadFile, AFirstFrameAt44kHzSetsTheFlagWhateverFollows) {
    const FrameSpec later{.kbps = 128, .sampleRate = 48000};
    ReaderOnFile file(Concat({Frames(kCbr, 2), Frames(later, 30)}));
    ASSERT_EQ(file.Load(), 1);
    EXPECT_EQ(file->m_b44kHz, 1);
}

TEST(FindFrameAfterTag, FindsTheFirstFrameBehindZerosAndLeavesTheDataStart) {
    ReaderOnFile file(Concat({Junk(20, 'x'), TagOfSize(100), Junk(77), Frames(kCbr, 3)}));
    ASSERT_EQ(file.Open(), 1);
    // Open does not look for the tag, so the test supplies its offset, which follows the 20 junk
    // bytes.
    file->m_nlDataStart = 20;
    // The argument is the size of the tag's body alone; its 10 header bytes are added in the
    // position expected below, 20 + 110 + 77 = 207.
    EXPECT_EQ(file->FindFrameAfterTag(100), 1);
    EXPECT_EQ(file->TellFile(), 20 + 110 + 77);
    EXPECT_EQ(file->m_nlDataStart, 20u);
    EXPECT_EQ(file->m_nFrameSize, 417u);
}

TEST(FindFrameAfterTag, TriesOnlyTheFirstCandidateByte) {
    // An 'I' before the frame: the scan stops there and the fallback fails.
    ReaderOnFile file(Concat({TagOfSize(100), Junk(5), Chars("I"), Frames(kCbr, 3)}));
    ASSERT_EQ(file.Open(), 1);
    file.ClearLog();
    EXPECT_EQ(file->FindFrameAfterTag(100), 0);
    // The 'I' stands at 110 + 5 = 115 = 0x73. It is read as a header together with the first three
    // bytes of the frame, which leaves the position at 0x77.
    EXPECT_EQ(file.Log(), (Lines{"Not a valid MP3 frame header.",
                                 "Not a valid MP3 frame header, nCurPos 0x77"}));
}

TEST(TrimZeroHeader, SkipsToTheFirstFFOrIByte) {
    // 0x48 is one below 'I' (0x49), so only an exact match skips it. The 'I' is at 64 + 6 = 70.
    ReaderOnFile file(Concat({Junk(64, 0x01), Junk(6, 0x48), Chars("I"), Junk(10)}));
    ASSERT_EQ(file.Open(), 1);
    EXPECT_EQ(file->TrimZeroHeader(), 1);
    EXPECT_EQ(file->m_nlDataStart, 70u);
    EXPECT_EQ(file->TellFile(), 70);
}

TEST(TrimZeroHeader, NeverScansALastChunkOfFewerThanFourBytes) {
    // The 0xFF is the last of three bytes left over after 64, so it is not found and the scan ends
    // as a failed read.
    ReaderOnFile file(Concat({Junk(64, 0x01), Bytes{0x01, 0x01, 0xFF}}));
    ASSERT_EQ(file.Open(), 1);
    file.ClearLog();
    EXPECT_EQ(file->TrimZeroHeader(), 0);
    EXPECT_EQ(file.Log(), Lines{"Read file error"});
}

// Failed loads: the result and the whole log trail.
struct FailureCase {
    std::string name;
    Bytes file;
    Lines trail;  // between the open and the close
};

void PrintTo(const FailureCase& c, std::ostream* out) {
    *out << c.name;
}

class LoadFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(LoadFailure, RejectsTheFileAndClosesIt) {
    const FailureCase& c = GetParam();
    ReaderOnFile file(c.file);
    // A file that opens but cannot be loaded gives -102; a failed open gives -103, as OpenFailures
    // checks.
    EXPECT_EQ(file.Load(), -102);
    EXPECT_EQ(file.Log(), Join({OpenLines(), c.trail, CloseLines()}));
    EXPECT_EQ(file->m_pFile, nullptr);
    EXPECT_EQ(file->m_pFramePos, nullptr);
}

// The last line before the close tells the stage: this one when no 0xFF or 'I' byte was found,
// kNotValid when a later step refused the file.
const std::string kTrimFailed = "---LoadFile() => TrimZeroHeader() error, Not a valid MP3 file";
const std::string kNotValid = "---LoadFile() => Not a valid MP3 file";
const std::string kNotAHeader = "Not a valid MP3 frame header.";

std::vector<FailureCase> FailureCases() {
    Bytes cutFrame = Frame(kCbr);
    // The header stays valid, but only 200 of the 417 bytes it announces are there.
    cutFrame.resize(200);
    // A frame with an ID3v1 tag inside its last 128 bytes: the audio ends
    // before the first frame does.
    Bytes frameOverTag = Frame(kCbr);
    // 289 bytes of frame and 128 of tag make 417, so the first frame can be read whole from the
    // file. The audio ends at 289, however, and the failure comes later than for cutFrame.
    frameOverTag.resize(417 - 128);
    frameOverTag = Concat({frameOverTag, Id3v1Tag{.title = "T"}.Build()});
    const Bytes audio = Frames(kCbr, 10);
    // Logged positions lie 4 bytes past the rejected header: in the last case it stands at 1010 +
    // 50 = 1060 = 0x424, hence 0x428.
    return {
        {"EmptyFile", {}, {"Read file error", kTrimFailed}},
        {"ThreeBytes", {0xFF, 0xFB, 0x90}, {"Read file error", kTrimFailed}},
        {"NoFFOrIByte", Junk(2000), {"Read file error", kTrimFailed}},
        {"RiffFile", Concat({Chars("RIFF"), Junk(400)}), {"Not a valid MP3.", kNotValid}},
        // Too short for the look at the ID3v1 tag that a search for the frame takes.
        {"ShortJunkWithAnI", Chars("Ixxxxxxxxxxxxxxx"), {"Not a valid MP3.", kNotValid}},
        {"FFWithoutSync", Concat({{0xFF, 0x00}, Junk(400)}), {"Not a valid MP3.", kNotValid}},
        {"FirstHeaderInvalid",
         Concat({{0xFF, 0xFB, 0xF0, 0x00}, Junk(400, 0x55)}),
         {"Not a valid MP3 frame. Bitrate, Frenquecy or Layer not valid.",
          "Not a valid MP3 frame header, nCurPos 0x4", "Not a valid MP3 File.", kNotValid}},
        {"FirstFrameCutShort", cutFrame, {"Read 1st frame buffer fail!", kNotValid}},
        {"AudioShorterThanOneFrame", frameOverTag, {"Read frame header error", kNotValid}},
        {"XingFrameCountZero", Concat({XingFrame(kCbr, 0), audio}), {kNotValid}},
        // 11 frames of 417 bytes cannot hold more than 4587 / 4 frames.
        {"XingFrameCountBeyondTheAudio", Concat({XingFrame(kCbr, 1147), audio}), {kNotValid}},
        {"NoFrameAfterID3v2",
         Concat({TagOfSize(1000), Junk(300)}),
         {"Exceed ID3 frame length", "Read file error", "Not a valid MP3.", kNotValid}},
        {"InvalidHeaderAfterID3v2",
         Concat({TagOfSize(1000), Junk(50), {0xFF, 0x00}, Junk(100)}),
         {"Exceed ID3 frame length", kNotAHeader, "Not a valid MP3 frame header, nCurPos 0x428",
          "Not a valid MP3.", kNotValid}},
    };
}

INSTANTIATE_TEST_SUITE_P(Files, LoadFailure, ::testing::ValuesIn(FailureCases()),
                         [](const auto& info) { return info.param.name; });

TEST(LoadFile, AXingCountThatTheAudioCanHoldIsAccepted) {
    // The largest count accepted for this audio: 4587 / 4 is 1146 rounded down, and FailureCases
    // has 1147 refused.
    ReaderOnFile file(Concat({XingFrame(kCbr, 1146), Frames(kCbr, 10)}));
    EXPECT_EQ(file.Load(), 1);
    EXPECT_EQ(file->m_nFrameCount, 1146u);
}

TEST(LoadFile, OpenFailures) {
    LogCapture log;
    CMP3Reader reader;
    EXPECT_EQ(reader.LoadFile(nullptr), E_POINTER);
    // A null path is refused before anything is logged.
    EXPECT_TRUE(log.Lines().empty());

    EXPECT_EQ(reader.LoadFile(W("/nonexistent/folder/file.mp3")), -103);
    EXPECT_EQ(log.Lines(), (Lines{"+fopen()", "Fail to open file", "Fail to open file"}));

    log.Clear();
    ReaderOnFile file(Frames(kCbr, 10));
    file->m_bPowerOn = 0;
    file.ClearLog();
    EXPECT_EQ(file.Load(), -103);
    // There is no "+fopen()" line: without power the reader gives up before it tries the file.
    EXPECT_EQ(file.Log(), (Lines{"Power OffQ!", "Fail to open file"}));
}

// Task memory runs out at the first-frame buffer or at the frame array.
struct AllocationCase {
    std::string name;
    // Counted from 1 within the load.
    unsigned failingAllocation;
    Lines trail;
};

void PrintTo(const AllocationCase& c, std::ostream* out) {
    *out << c.name;
}

class LoadAllocationFailure : public ::testing::TestWithParam<AllocationCase> {};

TEST_P(LoadAllocationFailure, RejectsTheFile) {
    const AllocationCase& c = GetParam();
    ReaderOnFile file(Frames(kCbr, 10));
    // The reader is built before the fault is armed, so that only allocations made by Load are
    // counted.
    pal::fault::Reset();
    pal::fault::FailNth(pal::fault::Site::TaskMemAlloc, c.failingAllocation);
    const int result = file.Load();
    // Disarmed before the first check, so that the fault cannot reach the checks or a later test.
    pal::fault::Reset();
    EXPECT_EQ(result, -102);
    EXPECT_EQ(file.Log(), Join({OpenLines(), c.trail, {kNotValid}, CloseLines()}));
    EXPECT_EQ(file->m_pFramePos, nullptr);
}

// The header error in the second trail is the normal end of the averaging, which shows that the
// frame array is allocated after it.
INSTANTIATE_TEST_SUITE_P(
    TaskMemory, LoadAllocationFailure,
    ::testing::Values(
        AllocationCase{"FirstFrameBuffer", 1, {"Memory not enough, alloc 1st frame buffer fail!"}},
        AllocationCase{
            "FramePositionArray", 2, {"Read frame header error", "Alloc Frame array fail."}}),
    [](const auto& info) { return info.param.name; });

TEST(LoadFile, PowerLostDuringTheLayoutFailsAtTheNextAccess) {
    // The layout's first read is refused: nothing after it is tried.
    ReaderOnFile file(Frames(kCbr, 10));
    ASSERT_EQ(file.Open(), 1);
    // Runs the steps of a load by hand, with the power still on up to here, so that the loss falls
    // exactly between the scan and the layout.
    ASSERT_EQ(file->TrimZeroHeader(), 1);
    file->m_bPowerOn = 0;
    file.ClearLog();
    EXPECT_EQ(file->ParseStreamLayout(), 0);
    EXPECT_EQ(file.Log(), (Lines{"Power OffQ!", "Read file error"}));
}

}  // namespace
