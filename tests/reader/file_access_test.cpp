// The reader object: construction and destruction, the guarded file
// operations with the power flag and without a file, and the frame read.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <widetext.h>
#include <windows.h>

#include "pal/fault.h"
#include "reader_on_file.h"

namespace {

using namespace tavik::test;

// Each byte equals its own offset, so the first byte in a buffer tells where the read began.
const Bytes kTenBytes = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};

TEST(ReaderLifetime, StartsWithTheInitialFieldsAndAFilledRoutineTable) {
    LogCapture log;
    const CMP3Reader reader;
    EXPECT_EQ(reader.m_bPowerOn, 1);
    EXPECT_EQ(reader.m_PowerMonitor.m_bStop, 0);
    EXPECT_EQ(reader.m_pFile, nullptr);
    EXPECT_EQ(reader.m_nLayer, 1);
    EXPECT_EQ(reader.m_nFrameSize, 0u);
    EXPECT_EQ(reader.m_pFramePos, nullptr);
    // The constructor creates this event; it is null only when the creation fails, as in the
    // missing-event test further down.
    EXPECT_NE(reader.m_PowerMonitor.m_hDone, nullptr);
    EXPECT_NE(reader.m_FileOps.pfnOpen, nullptr);
    EXPECT_NE(reader.m_FileOps.pfnSeek, nullptr);
    EXPECT_NE(reader.m_FileOps.pfnRead, nullptr);
    EXPECT_NE(reader.m_FileOps.pfnClose, nullptr);
    EXPECT_NE(reader.m_FileOps.pfnTell, nullptr);
    EXPECT_TRUE(log.Lines().empty());
}

// Construction logs nothing, as the test above shows, so the one line comes from the destructor,
// which goes through the close guard even when no file was ever opened.
TEST(ReaderLifetime, DestroyingAReaderWithoutAFileLogsTheCloseGuard) {
    LogCapture log;
    delete new CMP3Reader;
    EXPECT_EQ(log.Lines(), Lines{"Null file pointer!"});
}

// The owner is on the heap so that reset() runs the destructor while the capture is still alive.
// The capture starts after the load and therefore holds only what the destruction logs.
TEST(ReaderLifetime, DestroyingALoadedReaderClosesTheFile) {
    auto file = std::make_unique<ReaderOnFile>(Frames(FrameSpec{}, 10));
    ASSERT_EQ(file->Load(), 1);
    LogCapture log;
    file.reset();
    EXPECT_EQ(log.Lines(), CloseLines());
}

// The fault has to be armed before ReaderOnFile is built, because the reader creates its event
// during construction. The 1 picks the first creation after the first Reset(), and the second
// Reset() disarms it so that nothing else in the test fails on purpose.
TEST(ReaderLifetime, AMissingDoneEventIsLoggedAndTheReaderStillLoads) {
    pal::fault::Reset();
    pal::fault::FailNth(pal::fault::Site::EventCreation, 1);
    ReaderOnFile file(Frames(FrameSpec{}, 10));
    pal::fault::Reset();
    EXPECT_EQ(file->m_PowerMonitor.m_hDone, nullptr);
    EXPECT_EQ(file.Log(), Lines{"Create Event Object Fail!"});
    file.ClearLog();
    EXPECT_EQ(file.Load(), 1);
    EXPECT_EQ(file->m_nFrameCount, 10u);
}

// One guarded operation, as a call that returns its result.
struct GuardCase {
    std::string name;
    bool fileOpen;
    bool powerOn;
    std::function<int(CMP3Reader&)> call;
    // -101 stands for no file and -104 for power off; otherwise it is the operation's own result,
    // which is a status, a position or a byte count.
    int result;
    // Compared exactly, so an empty list demands that the operation logs nothing.
    Lines log;
};

// GoogleTest finds this by argument-dependent lookup and prints the name when a case fails, where
// it would otherwise dump the struct's bytes.
void PrintTo(const GuardCase& c, std::ostream* out) {
    *out << c.name;
}

class GuardedOperation : public ::testing::TestWithParam<GuardCase> {};

// The order of the set-up matters: the file is opened while the power is still on, since an open
// without power returns -104, and the flag is set only afterwards. Clearing the log then drops the
// lines of the open, leaving those of the guarded call.
TEST_P(GuardedOperation, TestsTheFileThenThePower) {
    const GuardCase& c = GetParam();
    ReaderOnFile file(kTenBytes);
    if (c.fileOpen) {
        ASSERT_EQ(file.Open(), 1);
    }
    file->m_bPowerOn = c.powerOn ? 1 : 0;
    file.ClearLog();
    EXPECT_EQ(c.call(file.Reader()), c.result);
    EXPECT_EQ(file.Log(), c.log);
}

int Seek(CMP3Reader& r) {
    return r.SeekFile(2, kSeekFromStart);
}
int Tell(CMP3Reader& r) {
    return r.TellFile();
}
int Read(CMP3Reader& r) {
    BYTE buffer[4];
    return r.ReadData(buffer, 1, sizeof buffer);
}
// The wanted size goes in through the pointer, and the number of bytes read comes back as the
// result.
int ReadFrame(CMP3Reader& r) {
    BYTE buffer[4];
    DWORD size = sizeof buffer;
    return r.ReadFrameData(buffer, &size);
}
int Close(CMP3Reader& r) {
    return r.CloseFile();
}

const Lines kNoFile = {"Null file pointer!"};

// Builds 20 cases: five operations without a file, each with the power on and off, then the same
// five on an open file with the power off, and again with it on.
std::vector<GuardCase> GuardCases() {
    std::vector<GuardCase> cases;
    const std::pair<const char*, std::function<int(CMP3Reader&)>> guarded[] = {
        {"Seek", Seek},
        {"Tell", Tell},
        {"Read", Read},
        {"ReadFrameData", ReadFrame},
        {"Close", Close}};
    // Without a file every operation fails on the file test, whatever the power.
    for (const auto& [name, call] : guarded) {
        // The two flags are fileOpen and powerOn. The case after this one differs only in the
        // power and still expects -101, which pins the file test as the first of the two.
        cases.push_back({std::string(name) + "WithoutFile", false, true, call, -101, kNoFile});
        cases.push_back(
            {std::string(name) + "WithoutFilePowerOff", false, false, call, -101, kNoFile});
    }
    // Seek logs "Power Off!" while the other guarded calls log "Power OffQ!". The logs are
    // compared word for word, so the two spellings must stay apart.
    cases.push_back({"SeekPowerOff", true, false, Seek, -104, {"Power Off!"}});
    cases.push_back({"TellPowerOff", true, false, Tell, -104, {"Power OffQ!"}});
    cases.push_back({"ReadPowerOff", true, false, Read, -104, {"Power OffQ!"}});
    cases.push_back({"ReadFrameDataPowerOff", true, false, ReadFrame, -104, {"Power OffQ!"}});
    // Close does not test the power: it returns 1 and logs the same lines as in the case with the
    // power on.
    cases.push_back({"ClosePowerOff", true, false, Close, 1, CloseLines()});
    cases.push_back({"Seek", true, true, Seek, 1, {}});
    // Tell returns the position itself, so 0 here means the start of a freshly opened file, not a
    // failure.
    cases.push_back({"Tell", true, true, Tell, 0, {}});
    cases.push_back({"Read", true, true, Read, 4, {}});
    cases.push_back({"ReadFrameData", true, true, ReadFrame, 4, {}});
    cases.push_back({"Close", true, true, Close, 1, CloseLines()});
    return cases;
}

// The case name becomes the end of the test's name, so names must be unique and free of spaces and
// punctuation.
INSTANTIATE_TEST_SUITE_P(Reader, GuardedOperation, ::testing::ValuesIn(GuardCases()),
                         [](const auto& info) { return info.param.name; });

// The single log line matters as much as the result: without "+fopen()" in it, the power test must
// come before the open is attempted.
TEST(OpenFile, WithPowerOffFailsBeforeTouchingTheFile) {
    ReaderOnFile file(kTenBytes);
    file->m_bPowerOn = 0;
    EXPECT_EQ(file.Open(), -104);
    EXPECT_EQ(file->m_pFile, nullptr);
    EXPECT_EQ(file.Log(), Lines{"Power OffQ!"});
}

// The first two lines come from OpenFile and the third from TellFile. The failed open leaves the
// pointer null, so later calls stop at the file test with -101.
TEST(OpenFile, AFileThatCannotBeOpenedLeavesNoFile) {
    LogCapture log;
    CMP3Reader reader;
    EXPECT_EQ(reader.OpenFile(W("/nonexistent/folder/file.mp3")), -103);
    EXPECT_EQ(reader.m_pFile, nullptr);
    EXPECT_EQ(reader.TellFile(), -101);
    EXPECT_EQ(log.Lines(), (Lines{"+fopen()", "Fail to open file", "Null file pointer!"}));
}

TEST(OpenFile, LogsAroundTheOpenAndKeepsTheHandle) {
    ReaderOnFile file(kTenBytes);
    EXPECT_EQ(file.Open(), 1);
    EXPECT_NE(file->m_pFile, nullptr);
    EXPECT_EQ(file.Log(), OpenLines());
}

TEST(CloseFile, WithPowerOffStillClosesTheFile) {
    ReaderOnFile file(kTenBytes);
    ASSERT_EQ(file.Open(), 1);
    file->m_bPowerOn = 0;
    EXPECT_EQ(file->CloseFile(), 1);
    EXPECT_EQ(file->m_pFile, nullptr);
    // The power is back before the next call, so the -101 can only mean that the file is gone.
    file->m_bPowerOn = 1;
    file.ClearLog();
    EXPECT_EQ(file->TellFile(), -101);
    EXPECT_EQ(file.Log(), kNoFile);
}

TEST(FileRoutines, PassTheRoutinesResultsThrough) {
    ReaderOnFile file(kTenBytes);
    ASSERT_EQ(file.Open(), 1);
    BYTE buffer[16] = {};
    // Three bytes before the end of ten is offset 7, so the 16-byte read below gets just the bytes
    // 7, 8 and 9.
    ASSERT_EQ(file->SeekFile(-3, kSeekFromEnd), 1);
    EXPECT_EQ(file->TellFile(), 7);
    // A read at the end of the file returns a short count, not an error.
    EXPECT_EQ(file->ReadData(buffer, 1, sizeof buffer), 3);
    EXPECT_EQ(buffer[0], 7);
    EXPECT_EQ(buffer[2], 9);
    EXPECT_EQ(file->ReadData(buffer, 1, sizeof buffer), 0);
    // Seeking beyond the end succeeds; reading there finds nothing.
    EXPECT_EQ(file->SeekFile(100, kSeekFromStart), 1);
    EXPECT_EQ(file->ReadData(buffer, 1, 4), 0);
    // A failing seek routine is not reported: the position stays.
    ASSERT_EQ(file->SeekFile(4, kSeekFromStart), 1);
    // From offset 4 this would land at -46, before the start of the file. SeekFile still returns
    // 1, which tells only that the guards passed; TellFile shows where the file really stands.
    EXPECT_EQ(file->SeekFile(-50, kSeekFromCurrent), 1);
    EXPECT_EQ(file->TellFile(), 4);
}

// From offset 6 only four of the eight wanted bytes exist. The count behind the pointer stays 8,
// so a caller learns the real length from the result alone.
TEST(ReadFrameData, ReadsTheWantedBytesAndLeavesTheCountAlone) {
    ReaderOnFile file(kTenBytes);
    ASSERT_EQ(file.Open(), 1);
    ASSERT_EQ(file->SeekFile(6, kSeekFromStart), 1);
    BYTE buffer[8] = {};
    DWORD wanted = 8;
    EXPECT_EQ(file->ReadFrameData(buffer, &wanted), 4);
    EXPECT_EQ(wanted, 8u);
    EXPECT_EQ(buffer[0], 6);
    EXPECT_EQ(buffer[3], 9);
}

TEST(Accessors, HandOutTheCurrentFrameAndStreamFields) {
    // Each frame has 144 * 128000 / 48000 = 384 bytes plus one of padding, so 385, and 20 of them
    // make 7700 bytes. The duration is 7700 * 8 / 128 = 481.25 ms, cut to 481.
    ReaderOnFile file(Frames(
        FrameSpec{.kbps = 128, .sampleRate = 48000, .padding = true, .channels = Channels::Mono},
        20));
    ASSERT_EQ(file.Load(), 1);
    DWORD rate = 0, bitrate = 0, size = 0, duration = 0, frames = 0;
    BOOL padding = FALSE;
    int mode = 0;
    file->GetAudioFormat(&rate, &bitrate, &padding);
    file->GetChannelMode(&mode);
    file->GetFrameSize(&size);
    file->GetDuration(&duration, &frames);
    EXPECT_EQ(rate, 48000u);
    EXPECT_EQ(bitrate, 128000u);
    EXPECT_EQ(padding, TRUE);
    EXPECT_EQ(mode, 8);
    EXPECT_EQ(size, 385u);
    EXPECT_EQ(frames, 20u);
    // 7700 bytes at 128 kbit/s.
    EXPECT_EQ(duration, 481u);
}

// The power monitor clears and sets the flag from its own thread while the
// streaming thread reads: each call either does its work or is refused with
// its one line, and the reader is usable again once the power is back.
TEST(PowerFlag, ChangesFromAnotherThreadTakeEffectAtTheNextGuardedCall) {
    ReaderOnFile file(Bytes(4096, 0x55));
    ASSERT_EQ(file.Open(), 1);
    file.ClearLog();
    std::atomic<bool> done{false};
    // Writes 0 and 1 in turn, starting with 0, until the main thread sets done.
    std::thread monitor([&] {
        for (LONG i = 0; !done; ++i) file->m_bPowerOn = i % 2;
    });
    std::size_t refused = 0;
    for (int i = 0; i < 5000; ++i) {
        // Each call tests the flag for itself, so within one round the seek may pass and the read
        // be refused, or the other way round.
        const int seek = file->SeekFile(0, kSeekFromStart);
        ASSERT_TRUE(seek == 1 || seek == -104) << seek;
        BYTE buffer[2];
        const int got = file->ReadData(buffer, 1, sizeof buffer);
        ASSERT_TRUE(got == 2 || got == -104) << got;
        // Adds one for each refused call, to be matched against the number of log lines: a refusal
        // logs exactly one line and a call that passes logs none.
        refused += (seek == -104) + (got == -104);
    }
    done = true;
    // After the join nothing else writes the flag. The thread may have left it at either value, so
    // it is set to 1 below before the last calls.
    monitor.join();
    const Lines log = file.Log();
    EXPECT_EQ(log.size(), refused);
    for (const std::string& line : log) EXPECT_TRUE(line == "Power Off!" || line == "Power OffQ!");

    file->m_bPowerOn = 1;
    EXPECT_EQ(file->SeekFile(5, kSeekFromStart), 1);
    EXPECT_EQ(file->TellFile(), 5);
}

}  // namespace
