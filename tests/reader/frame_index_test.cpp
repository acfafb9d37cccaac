// The frame position index: times to frame indexes, seeking with the lazy
// walk, recording delivered frames, and the end of the audio.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "reader_on_file.h"

namespace {

using namespace tavik::test;

const FrameSpec k48kHz{.kbps = 128, .sampleRate = 48000};     // 384 bytes, 24 ms
const FrameSpec k48kHz320{.kbps = 320, .sampleRate = 48000};  // 960 bytes
const FrameSpec k44kHz{};                                     // 417 bytes

// An ID3v2 tag with a body of 1000 bytes: the audio begins at 1010.
Bytes Tag1000() {
    return Id3v2Builder(3).Padding(1000).Build();
}

// Holds only while each slot before the index is 384 bytes long: FrameAt(3) = 1010 + 1152 = 2162.
// It counts slots in the file, so behind damage the reader's frame number and the slot number
// differ.
DWORD FrameAt(DWORD index) {
    return 1010 + 384 * index;
}

struct TimeCase {
    std::string name;
    DWORD time;
    DWORD index;
    DWORD startTime;
};

void PrintTo(const TimeCase& c, std::ostream* out) {
    *out << c.name;
}

class TimeToFrameIndex : public ::testing::TestWithParam<TimeCase> {};

// 2000 frames of 24 ms: 48000 ms.
TEST_P(TimeToFrameIndex, GivesTheFrameAndItsStartTime) {
    const TimeCase& c = GetParam();
    ReaderOnFile file(Concat({Tag1000(), Frames(k48kHz, 2000)}));
    ASSERT_EQ(file.Load(), 1);
    ASSERT_EQ(file->m_nDuration, 48000u);
    DWORD time = c.time;
    // A value that no case expects, so that an expected index of 0 proves the call wrote it.
    DWORD index = 12345;
    EXPECT_EQ(file->TimeToFrameIndex(&time, &index), 1);
    EXPECT_EQ(index, c.index);
    EXPECT_EQ(time, c.startTime);
}

// Times round down to a frame start: 1000 / 24 gives frame 41, which starts at 41 * 24 = 984. The
// last two cases share index 1999 but not the start: 47976 is 1999 * 24, while a time beyond the
// duration comes back as the duration.
INSTANTIATE_TEST_SUITE_P(Times, TimeToFrameIndex,
                         ::testing::Values(TimeCase{"Start", 0, 0, 0},
                                           TimeCase{"WithinTheFirstFrame", 23, 0, 0},
                                           TimeCase{"SecondFrame", 24, 1, 24},
                                           TimeCase{"OneSecond", 1000, 41, 984},
                                           // The duration itself starts a frame past the last one.
                                           TimeCase{"TheDuration", 48000, 1999, 47976},
                                           TimeCase{"BeyondTheDuration", 50000, 1999, 48000}),
                         [](const auto& info) { return info.param.name; });

TEST(TimeToFrameIndexAt44kHz, UsesTheExactFrameLengthOverAnHour) {
    // 200000 frames of 26.12 ms, about 87 minutes.
    ReaderOnFile file(Concat({XingFrame(k44kHz, 200000), Frames(k44kHz, 2000)}));
    ASSERT_EQ(file.Load(), 1);
    // The length follows the Xing count, not the 2000 frames present: 200000 * 1152 / 44100 s is
    // 5224489.79 ms, cut to whole milliseconds.
    ASSERT_EQ(file->m_nDuration, 5224489u);
    DWORD time = 3600000;
    DWORD index = 0;
    file->TimeToFrameIndex(&time, &index);
    // 3600 s * 44100 / 1152; whole 26 ms frames would give 138461, 17 s late.
    EXPECT_EQ(index, 137812u);
    // The exact quotient is 137812.5, so the frame starts half a frame, about 13 ms, before the
    // hour.
    EXPECT_EQ(time, 3599986u);
}

// A reader loaded over the tag and 10 frames, with the log cleared.
class FrameIndex : public ::testing::Test {
  protected:
    // Must run before File() or Reader(), which dereference the optional. Clearing the log last
    // lets the tests compare it whole with what their own seeks write.
    void Load(const Bytes& audio) {
        m_file.emplace(Concat({Tag1000(), audio}));
        ASSERT_EQ(m_file->Load(), 1);
        m_file->ClearLog();
    }
    ReaderOnFile& File() { return *m_file; }
    CMP3Reader& Reader() { return m_file->Reader(); }

  private:
    // Optional because the reader takes its bytes at construction, and each test chooses them only
    // in its body.
    std::optional<ReaderOnFile> m_file;
};

TEST_F(FrameIndex, StartsWithEveryEntryUnknown) {
    Load(Frames(k48kHz, 10));
    // Zero can stand for unknown here because the audio begins at 1010, so no frame has offset 0.
    EXPECT_EQ(File().Index(), std::vector<DWORD>(10, 0));
}

TEST_F(FrameIndex, WalkRecordsEveryFrameUpToTheTarget) {
    Load(Concat({Frames(k48kHz, 3), Frames(k48kHz320, 7)}));
    EXPECT_EQ(Reader().SeekToFrame(3), 1);
    // The target's own entry is recorded too: 1010 + 3 * 384 = 2162. Frame 4 would be at 2162 +
    // 960 = 3122, but its entry stays 0 because the walk stops at the target.
    EXPECT_EQ(File().Index(), (std::vector<DWORD>{1010, 1394, 1778, 2162, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(Reader().TellFile(), 2162);
    // The current-frame fields describe frame 3.
    EXPECT_EQ(Reader().m_nBitrate, 320000u);
    EXPECT_EQ(Reader().m_nFrameSize, 960u);
    EXPECT_TRUE(File().Log().empty());
}

TEST_F(FrameIndex, AKnownFrameCostsOneSeek) {
    Load(Frames(k48kHz, 10));
    ASSERT_EQ(Reader().SeekToFrame(3), 1);
    // Seeking back goes straight to the recorded offset: no header is read.
    Reader().m_pFramePos[2] = 1779;
    // The planted 1779 is one byte past the true 1778. A walk over headers would land on 1778, so
    // only a seek taken from the index can end here.
    EXPECT_EQ(Reader().SeekToFrame(2), 1);
    EXPECT_EQ(Reader().TellFile(), 1779);
}

TEST_F(FrameIndex, AForwardWalkStartsAtTheLastKnownFrameBeforeTheTarget) {
    Load(Frames(k48kHz, 10));
    ASSERT_EQ(Reader().SeekToFrame(3), 1);
    // Entry 3 stays known behind these two holes. A walk from the beginning would fill them again
    // with 1394 and 1778; their staying 0 shows that it started at frame 3.
    Reader().m_pFramePos[1] = 0;
    Reader().m_pFramePos[2] = 0;
    EXPECT_EQ(Reader().SeekToFrame(5), 1);
    EXPECT_EQ(File().Index(),
              (std::vector<DWORD>{1010, 0, 0, 2162, FrameAt(4), FrameAt(5), 0, 0, 0, 0}));
    EXPECT_EQ(Reader().TellFile(), static_cast<LONG>(FrameAt(5)));
}

TEST_F(FrameIndex, FrameZeroIsTheBeginning) {
    Load(Frames(k48kHz, 10));
    ASSERT_EQ(Reader().SeekToFrame(4), 1);
    EXPECT_EQ(Reader().SeekToFrame(0), 1);
    EXPECT_EQ(Reader().TellFile(), 1010);
    EXPECT_EQ(Reader().m_pFramePos[0], 1010u);
}

TEST_F(FrameIndex, TheLastIndexAndBeyondGoToTheEndOfTheAudio) {
    Load(Concat({Frames(k48kHz, 10), Id3v1Tag{.title = "T"}.Build()}));
    const DWORD end = FrameAt(10);
    ASSERT_EQ(Reader().m_nlEnd, end);
    // The last index, the frame count and a number far beyond act alike. The array has ten
    // entries, so entry 9 takes the end, 4850, in each case, and not the start of the tenth frame,
    // 4466.
    for (DWORD index : {9u, 10u, 5000u}) {
        EXPECT_EQ(Reader().SeekToFrame(index), 1);
        EXPECT_EQ(Reader().TellFile(), static_cast<LONG>(end));
        EXPECT_EQ(Reader().m_pFramePos[9], end);
    }
    // The pin's next header read meets the ID3v1 tag and ends the stream.
    File().ClearLog();
    EXPECT_EQ(Reader().ReadFrameHeader(), 0);
    EXPECT_EQ(File().Log().front(), "Not a valid MP3 frame header.");
}

// One frame: its only entry is the beginning, and the end lies past it.
TEST_F(FrameIndex, AOneFrameStreamEndsBeyondItsDuration) {
    Load(Frames(k48kHz, 1));
    ASSERT_EQ(Reader().m_nFrameCount, 1u);
    ASSERT_EQ(Reader().m_nDuration, 24u);
    const DWORD end = FrameAt(1);
    ASSERT_EQ(Reader().m_nlEnd, end);
    // With one frame, index 0 is both the first and the last, and the beginning wins. The end
    // therefore needs index 1, which times from the duration on give.
    for (DWORD time : {24u, 25u, 50000u}) {
        DWORD startTime = time;
        DWORD index = 0;
        Reader().TimeToFrameIndex(&startTime, &index);
        EXPECT_EQ(index, 1u) << time;
        EXPECT_EQ(startTime, 24u) << time;
        EXPECT_EQ(Reader().SeekToFrame(index), 1);
        EXPECT_EQ(Reader().TellFile(), static_cast<LONG>(end));
        // Index 1 lies past the one-entry array, so this must store nothing; the check after the
        // loop finds entry 0 still unknown.
        Reader().RecordFramePos(index);
    }
    EXPECT_EQ(File().Index(), std::vector<DWORD>{0});
    EXPECT_EQ(Reader().ReadFrameHeader(), 0);
    EXPECT_EQ(File().Log(), Lines{"Read frame header error"});
    // Within the frame, the start is still frame 0.
    DWORD time = 23;
    DWORD index = 7;
    Reader().TimeToFrameIndex(&time, &index);
    EXPECT_EQ(index, 0u);
    EXPECT_EQ(Reader().SeekToFrame(index), 1);
    EXPECT_EQ(Reader().TellFile(), 1010);
    EXPECT_EQ(File().Index(), std::vector<DWORD>{1010});
}

TEST_F(FrameIndex, AWalkPassesADamagedFrameAndRecordsWhereTheNextOneIs) {
    Load(Concat({Frames(k48kHz, 5), Junk(384, 0x55), Frames(k48kHz, 4)}));
    // The junk fills slot 5, so index 5 takes FrameAt(6) = 3314 and later ones also lie one slot
    // further on. Entry 9 is past the target and stays 0.
    EXPECT_EQ(Reader().SeekToFrame(8), 1);
    // Index 5 is the frame after the damage, and so on: the true positions.
    EXPECT_EQ(File().Index(),
              (std::vector<DWORD>{1010, FrameAt(1), FrameAt(2), FrameAt(3), FrameAt(4), FrameAt(6),
                                  FrameAt(7), FrameAt(8), FrameAt(9), 0}));
    EXPECT_EQ(Reader().TellFile(), static_cast<LONG>(FrameAt(9)));
    // Frame 5 is at 2930: the position after its 4 bytes is 0xB76.
    EXPECT_EQ(File().Log(),
              (Lines{"Not a valid MP3 frame header.", "Not a valid MP3 frame header, nCurPos 0xB76",
                     "Lost frame sync at 0xB72, skipped 384 bytes"}));
}

TEST_F(FrameIndex, AWalkThatFindsNoFramePastTheDamageFailsAndKeepsWhatItRecorded) {
    Load(Concat({Frames(k48kHz, 5), Junk(384, 0x55), Frames(k48kHz, 1), Junk(384, 0x55),
                 Frames(k48kHz, 1), Junk(384, 0x55)}));
    // The two frames after the first damage each stand alone before more junk, so no following
    // header confirms them. The walk then fails instead of filling entries 5 to 8 with the end.
    EXPECT_EQ(Reader().SeekToFrame(8), 0);
    EXPECT_EQ(File().Index(), (std::vector<DWORD>{1010, FrameAt(1), FrameAt(2), FrameAt(3),
                                                  FrameAt(4), 0, 0, 0, 0, 0}));
    // The line about lost sync is absent because it reports a resync that succeeded.
    EXPECT_EQ(File().Log(), (Lines{"Not a valid MP3 frame header.",
                                   "Not a valid MP3 frame header, nCurPos 0xB76"}));
}

TEST_F(FrameIndex, AWalkPastTheLastRealFrameFillsTheRestWithTheEnd) {
    // The Xing count promises 40 frames; the file holds 11.
    Load(Concat({XingFrame(k48kHz, 40), Frames(k48kHz, 10)}));
    const DWORD end = FrameAt(11);
    ASSERT_EQ(Reader().m_nlEnd, end);
    // The Xing frame is itself index 0, so real frames fill entries 0 to 10. From 11 the walk
    // stores the end, 1010 + 11 * 384 = 5234, but only up to the target; later entries stay
    // unknown.
    EXPECT_EQ(Reader().SeekToFrame(20), 1);
    EXPECT_EQ(Reader().TellFile(), static_cast<LONG>(end));
    const std::vector<DWORD> index = File().Index();
    for (DWORD i = 0; i <= 10; ++i) EXPECT_EQ(index[i], FrameAt(i)) << i;
    for (DWORD i = 11; i <= 20; ++i) EXPECT_EQ(index[i], end) << i;
    for (DWORD i = 21; i < 40; ++i) EXPECT_EQ(index[i], 0u) << i;
    // Those frames are now known: the way back is one seek.
    EXPECT_EQ(Reader().SeekToFrame(15), 1);
    EXPECT_EQ(Reader().TellFile(), static_cast<LONG>(end));
}

TEST_F(FrameIndex, AWalkFailsWhileThePowerIsOff) {
    Load(Frames(k48kHz, 10));
    Reader().m_bPowerOn = 0;
    EXPECT_EQ(Reader().SeekToFrame(4), 0);
    EXPECT_EQ(File().Log(), Lines{"Power Off!"});
    // Not even entry 0 is stored, since the walk fails before it has read a header.
    EXPECT_EQ(File().Index(), std::vector<DWORD>(10, 0));
}

// The pin's order per frame: header, size, record, data.
TEST_F(FrameIndex, DeliveringFromTheStartRecordsEachFrameAndTheEnd) {
    Load(Frames(k48kHz, 10));
    ASSERT_EQ(Reader().SeekToFrame(0), 1);
    std::vector<BYTE> buffer(2000);
    DWORD delivered = 0;
    // Recording between header and data works only because ReadFrameHeader leaves the file at the
    // frame's first byte. The data read then returns all 384 bytes, header included, and moves on
    // to the next frame.
    while (Reader().ReadFrameHeader()) {
        DWORD size = 0;
        Reader().GetFrameSize(&size);
        Reader().RecordFramePos(delivered);
        ASSERT_EQ(Reader().ReadFrameData(buffer.data(), &size), 384);
        ++delivered;
    }
    EXPECT_EQ(delivered, 10u);
    std::vector<DWORD> expected;
    // The tenth frame is delivered, yet its start, 4466, is not stored: entry 9 gets 4850, the
    // same value a seek to index 9 gives it.
    for (DWORD i = 0; i < 9; ++i) expected.push_back(FrameAt(i));
    expected.push_back(Reader().m_nlEnd);  // the last entry only ever holds the end
    EXPECT_EQ(File().Index(), expected);
    EXPECT_EQ(File().Log(), Lines{"Read frame header error"});
}

TEST_F(FrameIndex, RecordingAgainWritesTheSameOffsets) {
    Load(Frames(k48kHz, 10));
    ASSERT_EQ(Reader().SeekToFrame(6), 1);
    const std::vector<DWORD> walked = File().Index();
    ASSERT_EQ(Reader().SeekToFrame(2), 1);
    // The seek left the file at 1778, which entry 2 already holds, so playing on after a seek does
    // not disturb the index.
    Reader().RecordFramePos(2);
    EXPECT_EQ(File().Index(), walked);
}

TEST_F(FrameIndex, AFailedTellLeavesTheEntry) {
    Load(Frames(k48kHz, 10));
    ASSERT_EQ(Reader().SeekToFrame(3), 1);
    Reader().m_bPowerOn = 0;
    File().ClearLog();
    // One known and one unknown entry are tried, so an error value stored in place of an offset
    // would show in either: 3 must keep 2162 and 4 must stay 0.
    Reader().RecordFramePos(3);
    Reader().RecordFramePos(4);
    EXPECT_EQ(Reader().m_pFramePos[3], FrameAt(3));
    EXPECT_EQ(Reader().m_pFramePos[4], 0u);
    EXPECT_EQ(File().Log(), (Lines{"Power OffQ!", "Power OffQ!"}));
}

TEST_F(FrameIndex, SeekToBeginRewindsWithoutTouchingTheIndex) {
    Load(Frames(k48kHz, 10));
    ASSERT_EQ(Reader().SeekToFrame(5), 1);
    const std::vector<DWORD> walked = File().Index();
    EXPECT_EQ(Reader().SeekToBegin(), 1);
    EXPECT_EQ(Reader().TellFile(), 1010);
    EXPECT_EQ(File().Index(), walked);
    Reader().m_bPowerOn = 0;
    // Failure is a negative code here, whereas SeekToFrame returns 0. Compare the result with 1,
    // as -104 also counts as true.
    EXPECT_EQ(Reader().SeekToBegin(), -104);
}

TEST(FrameIndexWithoutArray, LogsAndRefuses) {
    // Declared before the reader, so the expected lines also show that constructing it logs
    // nothing.
    LogCapture log;
    CMP3Reader reader;
    EXPECT_EQ(reader.SeekToFrame(3), 0);
    reader.RecordFramePos(3);
    // Rewinding does not need the array, so it gets as far as the missing file and reports that
    // instead.
    EXPECT_EQ(reader.SeekToBegin(), -101);
    EXPECT_EQ(log.Lines(),
              (Lines{"Null frame pos array", "Null frame pos array", "Null file pointer!"}));
}

}  // namespace
