// CMP3Source through its own interfaces: creation, Load and its failures,
// GetCurFile, the interfaces it answers, and its state changes with the
// power monitor and the rewind.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include <widetext.h>

#include "log_capture.h"
#include "pal/fault.h"
#include "pal/power_manager.h"
#include "tavik_source_identity.h"
#include "source_filter_table.h"
#include "source_harness.h"

namespace tavik::test {
namespace {

using Lines = std::vector<std::string>;
using pal::fault::Site;

// Clears settings and faults before each test, so a test may change a setting, as the one for
// MonitorPowerStatus does, without restoring it.
class SourceFilterTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ClearSettings();
        pal::fault::Reset();
    }
    void TearDown() override { pal::fault::Reset(); }
};

// Returns the current file name, or an empty string when the filter gives none; HasName tells
// those two apart. The filter hands out a copy that the caller has to free, and CoTaskMemFree
// accepts null.
std::u16string CurFile(SourceFilter& source, HRESULT* phr = nullptr) {
    LPOLESTR name = NULL;
    const HRESULT hr = source.FileSource()->GetCurFile(&name, NULL);
    if (phr != nullptr) *phr = hr;
    std::u16string text = name != NULL ? std::u16string(reinterpret_cast<char16_t*>(name)) : u"";
    CoTaskMemFree(name);
    return text;
}

bool HasName(SourceFilter& source) {
    LPOLESTR name = NULL;
    source.FileSource()->GetCurFile(&name, NULL);
    CoTaskMemFree(name);
    return name != NULL;
}

// One row of Load's failure table: how the load is made to fail, its result,
// the line it ends with, and what the filter keeps.
struct LoadFailureCase {
    const char* name;
    // Runs right before Load, once the source, files and log exist, so a fault set to hit the n-th
    // allocation counts only what Load allocates.
    std::function<void()> arrange;
    // When false, the expected result picks the path: junk data for VFW_E_UNSUPPORTED_STREAM, a
    // missing file for any other code.
    bool openable;  // the file exists and holds audio
    HRESULT result;
    Lines tail;  // the last lines logged
    // Also decides the second load: with a name kept it must fail with E_FAIL, without one it must
    // succeed.
    bool keepsName;
    // Whether m_pReader is still set after the failure.
    bool keepsReader;
};

// Test names and failure messages show the case, not its bytes.
void PrintTo(const LoadFailureCase& c, std::ostream* os) {
    *os << c.name;
}

class LoadFailureTest : public SourceFilterTest,
                        public ::testing::WithParamInterface<LoadFailureCase> {};

TEST_P(LoadFailureTest, ReturnsItsCodeLogsItsLineAndKeepsWhatTheTableSays) {
    const LoadFailureCase& c = GetParam();
    const ScratchFile audio(Frames(Cbr48k(), 10));
    const ScratchFile junk(Junk(4096, 0x11));
    const std::u16string path =
        c.openable
            ? audio.WidePath()
            : (c.result == VFW_E_UNSUPPORTED_STREAM ? junk.WidePath() : u"/no/such/file.mp3");
    SourceFilter source;
    LogCapture log;
    c.arrange();
    EXPECT_EQ(source.Load(path), c.result);
    // Disarms a fault that did not fire, which could otherwise hit the GetCurFile calls or the
    // second Load below.
    pal::fault::Reset();

    const Lines lines = log.Lines();
    // Must stop the test, not just record a failure: with fewer lines than the tail, the iterator
    // below would start before the beginning of the log.
    ASSERT_GE(lines.size(), c.tail.size());
    EXPECT_EQ(Lines(lines.end() - static_cast<std::ptrdiff_t>(c.tail.size()), lines.end()), c.tail);
    EXPECT_EQ(source.Filter()->GetPinCount(), 0);
    EXPECT_EQ(source.Filter()->m_pReader != NULL, c.keepsReader);
    EXPECT_EQ(HasName(source), c.keepsName);
    if (c.keepsName) {
        EXPECT_EQ(CurFile(source), path);
    }
    // Only a filter whose name was never taken may be loaded again.
    log.Clear();
    // The second load uses the good file in each row, so its result depends only on what the first
    // one left behind.
    EXPECT_EQ(source.Load(audio.WidePath()), c.keepsName ? E_FAIL : S_OK);
    if (c.keepsName) {
        EXPECT_EQ(log.Lines(), (Lines{"NULLL file path"}));
        EXPECT_EQ(source.Filter()->GetPinCount(), 0);
    }
}

// For the rows where the path alone makes Load fail.
void Nothing() {}
// Hits the first task allocation inside Load, the buffer for the file name.
void FailTaskMem() {
    pal::fault::FailNth(Site::TaskMemAlloc, 1);
}
void FailReaderNew() {
    pal::fault::FailNth(Site::ObjectNew, 1);
}
// A file without tags: the reader is the first object made, the pin the second.
void FailPinNew() {
    pal::fault::FailNth(Site::ObjectNew, 2);
}

const HRESULT kNoReader = kLoadNoReader;
const HRESULT kCannotOpen = kLoadCannotOpen;
const HRESULT kFileOpenFailed = kLoadFileOpenFailed;

// NameBuffer is the only row that keeps no name, and so the only one whose filter can be loaded
// afterwards. The two rows with a bad file keep the reader although it could not load. In the Pin
// row the file had been opened, so the tail also expects the lines of its closing, and the reader
// is gone while the name stays.
INSTANTIATE_TEST_SUITE_P(
    Rows, LoadFailureTest,
    ::testing::Values(
        LoadFailureCase{
            "NameBuffer", FailTaskMem, true, E_FAIL, {"Null filename buffer"}, false, false},
        LoadFailureCase{
            "Reader", FailReaderNew, true, kNoReader, {"new MP3Reader fail."}, true, false},
        LoadFailureCase{
            "CannotOpen", Nothing, false, kCannotOpen, {"MP3Reader load file fail."}, true, true},
        LoadFailureCase{"NotMpegAudio",
                        Nothing,
                        false,
                        VFW_E_UNSUPPORTED_STREAM,
                        {"MP3Reader load file fail."},
                        true,
                        true},
        LoadFailureCase{"Pin",
                        FailPinNew,
                        true,
                        kFileOpenFailed,
                        {"new Audio Pin fail.", "+fclose()", "-fclose()"},
                        true,
                        false}),
    [](const ::testing::TestParamInfo<LoadFailureCase>& info) { return info.param.name; });

TEST_F(SourceFilterTest, LoadOfAMissingFileLogsTheReadersTrailThenItsOwnLine) {
    SourceFilter source;
    LogCapture log;
    EXPECT_EQ(source.Load(u"/no/such/file.mp3"), kCannotOpen);
    // Compares the whole log and not just its tail as the table does, so the repeated line counts
    // as well.
    EXPECT_EQ(log.Lines(), (Lines{"+fopen()", "Fail to open file", "Fail to open file",
                                  "MP3Reader load file fail."}));
}

TEST_F(SourceFilterTest, LoadWithANullPathChangesNothing) {
    SourceFilter source;
    const ScratchFile file(Frames(Cbr48k(), 10));
    LogCapture log;
    EXPECT_EQ(source.FileSource()->Load(NULL, NULL), E_POINTER);
    EXPECT_TRUE(log.Lines().empty());
    EXPECT_FALSE(HasName(source));
    // A load that works proves the refused one took no name, since a filter that holds a name
    // answers E_FAIL.
    EXPECT_EQ(source.Load(file.WidePath()), S_OK);
    EXPECT_EQ(source.Filter()->GetPinCount(), 1);
}

TEST_F(SourceFilterTest, SecondLoadLeavesTheFirstFileReaderAndPin) {
    SourceFilter source;
    const ScratchFile first(Frames(Cbr48k(), 10));
    const ScratchFile second(Frames(Cbr48k(), 20));
    ASSERT_EQ(source.Load(first.WidePath()), S_OK);
    // The pointers are kept to compare identity: a reader or pin rebuilt for the same file should
    // not pass as the first one.
    CMP3Reader* const pReader = source.Filter()->m_pReader;
    CAudioPin* const pPin = source.Pin();
    LogCapture log;
    EXPECT_EQ(source.Load(second.WidePath()), E_FAIL);
    EXPECT_EQ(log.Lines(), (Lines{"NULLL file path"}));
    EXPECT_EQ(CurFile(source), first.WidePath());
    EXPECT_EQ(source.Filter()->m_pReader, pReader);
    EXPECT_EQ(source.Pin(), pPin);
    EXPECT_EQ(source.Filter()->GetPinCount(), 1);
}

TEST_F(SourceFilterTest, LoadedFilterHasOnePinNamedAudioOut) {
    SourceFilter source;
    const ScratchFile file(Frames(Cbr48k(), 10));
    ASSERT_EQ(source.Load(file.WidePath()), S_OK);
    IPin* pPin = NULL;
    ASSERT_EQ(source.Base()->FindPin(W("1"), &pPin), S_OK);
    PIN_INFO info = {};
    ASSERT_EQ(pPin->QueryPinInfo(&info), S_OK);
    EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(info.achName)), u"AudioOut");
    EXPECT_EQ(info.dir, PINDIR_OUTPUT);
    EXPECT_EQ(info.pFilter, source.Base());
    // QueryPinInfo adds a reference to the filter it returns, which the caller has to release.
    info.pFilter->Release();
    pPin->Release();
}

TEST_F(SourceFilterTest, GetCurFileAnswers) {
    SourceFilter source;
    HRESULT hr = E_UNEXPECTED;
    EXPECT_EQ(CurFile(source, &hr), u"");
    // Having no file is not an error: the call succeeds and gives a null name.
    EXPECT_EQ(hr, S_OK);
    EXPECT_FALSE(HasName(source));
    EXPECT_EQ(source.FileSource()->GetCurFile(NULL, NULL), E_POINTER);

    const ScratchFile file(Frames(Cbr48k(), 10));
    ASSERT_EQ(source.Load(file.WidePath()), S_OK);
    AM_MEDIA_TYPE untouched = {};
    // An arbitrary value that must survive the call, showing that GetCurFile leaves the media type
    // alone.
    untouched.lSampleSize = 12345;
    LPOLESTR name = NULL;
    EXPECT_EQ(source.FileSource()->GetCurFile(&name, &untouched), S_OK);
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(name)), file.WidePath());
    EXPECT_EQ(untouched.lSampleSize, 12345u);
    CoTaskMemFree(name);
}

TEST_F(SourceFilterTest, GetCurFileWithoutMemoryForTheCopyReportsIt) {
    SourceFilter source;
    const ScratchFile file(Frames(Cbr48k(), 10));
    ASSERT_EQ(source.Load(file.WidePath()), S_OK);
    // Any value but null would do; it shows that the failing call clears the argument.
    LPOLESTR name = reinterpret_cast<LPOLESTR>(&name);
    // Armed after Load, which makes a task allocation of its own for the name and would take the
    // fault.
    pal::fault::FailNth(Site::TaskMemAlloc, 1);
    EXPECT_EQ(source.FileSource()->GetCurFile(&name, NULL), E_OUTOFMEMORY);
    EXPECT_EQ(name, nullptr);
}

TEST_F(SourceFilterTest, CreationWithoutMemoryLogsAndReportsIt) {
    LogCapture log;
    // The filter itself is the first object that CreateInstance makes.
    pal::fault::FailNth(Site::ObjectNew, 1);
    HRESULT hr = S_OK;
    EXPECT_EQ(CMP3Source::CreateInstance(NULL, &hr), nullptr);
    EXPECT_EQ(hr, E_OUTOFMEMORY);
    EXPECT_EQ(log.Lines(), (Lines{"CMP3Source::CreateInstance() Failed! => 0x0"}));
}

// COM requires that asking any interface of an object for IUnknown gives the same pointer. Each
// round goes from the identity to an interface and back, then releases both references.
TEST_F(SourceFilterTest, EveryFaceSharesTheFiltersIdentity) {
    SourceFilter source;
    IUnknown* pIdentity = NULL;
    ASSERT_EQ(source.Base()->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&pIdentity)),
              S_OK);
    for (const IID* iid : {&IID_IFileSourceFilter, &IID_IAMMediaContent, &IID_IBaseFilter,
                           &IID_IMediaFilter, &IID_IPersist, &IID_IAMovieSetup}) {
        IUnknown* pFace = NULL;
        ASSERT_EQ(pIdentity->QueryInterface(*iid, reinterpret_cast<void**>(&pFace)), S_OK);
        IUnknown* pBack = NULL;
        ASSERT_EQ(pFace->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&pBack)), S_OK);
        EXPECT_EQ(pBack, pIdentity);
        pBack->Release();
        pFace->Release();
    }
    void* pNone = &pNone;
    EXPECT_EQ(pIdentity->QueryInterface(IID_IMediaSeeking, &pNone), E_NOINTERFACE);
    pIdentity->Release();

    CLSID clsid = {};
    ASSERT_EQ(source.Base()->GetClassID(&clsid), S_OK);
    EXPECT_TRUE(IsEqualCLSID(clsid, CLSID_KestrowTavikSource));
}

TEST_F(SourceFilterTest, StateChangesWithoutAReaderOnlyReachTheBase) {
    SourceFilter source;
    // Starts as a state other than the one expected first, so GetState has to write it.
    FILTER_STATE state = State_Running;
    EXPECT_EQ(source.Base()->Pause(), S_OK);
    EXPECT_EQ(source.Base()->GetState(0, &state), S_OK);
    EXPECT_EQ(state, State_Paused);
    EXPECT_EQ(source.Base()->Run(0), S_OK);
    EXPECT_EQ(source.Base()->GetState(0, &state), S_OK);
    EXPECT_EQ(state, State_Running);
    EXPECT_EQ(source.Base()->Stop(), S_OK);
    EXPECT_EQ(source.Base()->GetState(0, &state), S_OK);
    EXPECT_EQ(state, State_Stopped);
    EXPECT_EQ(pal::power::Registrations(), 0);
}

// The power monitor follows Run and Pause on the loaded reader.
TEST_F(SourceFilterTest, RunStraightFromStoppedLeavesTheMonitorStopped) {
    SourceFilter source;
    const ScratchFile file(Frames(Cbr48k(), 10));
    ASSERT_EQ(source.Load(file.WidePath()), S_OK);
    EXPECT_EQ(source.Base()->Run(0), S_OK);
    // The base pauses first through the override, which stops the new monitor.
    EXPECT_EQ(source.Filter()->m_pReader->m_PowerMonitor.m_hThread, nullptr);
    EXPECT_EQ(source.Base()->Stop(), S_OK);
}

TEST_F(SourceFilterTest, PauseThenRunLeavesTheMonitorRunningUntilThePauseOrTheEnd) {
    // Held by pointer so that the test can end the filter itself and then look at the
    // registrations.
    auto source = std::make_unique<SourceFilter>();
    const ScratchFile file(Frames(Cbr48k(), 10));
    ASSERT_EQ(source->Load(file.WidePath()), S_OK);
    ASSERT_EQ(source->Base()->Pause(), S_OK);
    // Run follows a separate Pause because a Run from the stopped state passes through Pause again
    // and ends with the monitor stopped.
    ASSERT_EQ(source->Base()->Run(0), S_OK);
    EXPECT_NE(source->Filter()->m_pReader->m_PowerMonitor.m_hThread, nullptr);
    // The handle is set before the new thread has registered, so the count has to be waited for.
    EXPECT_TRUE(pal::power::WaitForRegistrations(1, kPatience));
    // A second Run starts no second thread.
    ASSERT_EQ(source->Base()->Run(0), S_OK);
    // Stop leaves it running.
    ASSERT_EQ(source->Base()->Stop(), S_OK);
    EXPECT_NE(source->Filter()->m_pReader->m_PowerMonitor.m_hThread, nullptr);
    EXPECT_EQ(pal::power::Registrations(), 1);
    // The reader's end stops it.
    source.reset();
    EXPECT_EQ(pal::power::Registrations(), 0);
}

TEST_F(SourceFilterTest, MonitorPowerStatusZeroKeepsTheMonitorOff) {
    SetMonitorPowerStatus(0);
    SourceFilter source;
    const ScratchFile file(Frames(Cbr48k(), 10));
    ASSERT_EQ(source.Load(file.WidePath()), S_OK);
    // Pause and then Run is the sequence that starts the monitor in the test above, so a null
    // handle here comes from the setting.
    ASSERT_EQ(source.Base()->Pause(), S_OK);
    ASSERT_EQ(source.Base()->Run(0), S_OK);
    EXPECT_EQ(source.Filter()->m_pReader->m_PowerMonitor.m_hThread, nullptr);
    EXPECT_EQ(pal::power::Registrations(), 0);
    EXPECT_EQ(source.Base()->Stop(), S_OK);
}

// Destroying the filter while its monitor runs ends the thread before the
// reader goes, also when the reader has no done event to wait for.
TEST_F(SourceFilterTest, DestructionWaitsForTheMonitorThread) {
    for (bool doneEvent : {true, false}) {
        SCOPED_TRACE(doneEvent);
        auto source = std::make_unique<SourceFilter>();
        const ScratchFile file(Frames(Cbr48k(), 10));
        // The done event is the first event created during the load; the assertion on m_hDone
        // confirms that the fault hit it and not another.
        if (!doneEvent) pal::fault::FailNth(Site::EventCreation, 1);
        LogCapture log;
        ASSERT_EQ(source->Load(file.WidePath()), S_OK);
        ASSERT_EQ(source->Filter()->m_pReader->m_PowerMonitor.m_hDone == nullptr, !doneEvent);
        ASSERT_EQ(source->Base()->Pause(), S_OK);
        ASSERT_EQ(source->Base()->Run(0), S_OK);
        // Makes sure the thread is registered before the filter goes. Otherwise a count of 0 at
        // the end could mean only that it had not started yet.
        ASSERT_TRUE(pal::power::WaitForRegistrations(1, kPatience));
        source.reset();
        // The thread has unregistered, so it has left its loop for good.
        EXPECT_EQ(pal::power::Registrations(), 0);
    }
}

TEST_F(SourceFilterTest, StopRewindsTheReaderToTheFirstFrame) {
    // The tag moves the first frame away from offset 0, so a rewind to the start of the file would
    // not match m_nlBegin.
    const Bytes file =
        Concat({Id3v2Builder(3).Text("TIT2", 0, Chars("x")).Build(), Frames(Cbr48k(), 12)});
    SourceGraph graph(file);
    ASSERT_TRUE(graph.Connected());
    ASSERT_EQ(graph.PlayToEnd(), EC_COMPLETE);
    CMP3Reader* pReader = graph.Source().Filter()->m_pReader;
    // Shows that playing moved the position; without this the check after Stop could pass with no
    // rewind at all.
    EXPECT_NE(pReader->TellFile(), static_cast<LONG>(pReader->m_nlBegin));
    ASSERT_EQ(graph.Graph().Stop(), S_OK);
    EXPECT_EQ(pReader->TellFile(), static_cast<LONG>(pReader->m_nlBegin));
}

TEST_F(SourceFilterTest, FilterMadeWhileTheTableIsFullWorks) {
    std::vector<std::unique_ptr<SourceFilter>> filling;
    // The vector keeps these filters alive, so their slots stay taken while the extra one is made.
    for (int i = 0; i < kSourceFilterSlots; ++i)
        filling.push_back(std::make_unique<SourceFilter>());
    // Capturing starts after the table is filled, so the log holds only what the extra filter
    // writes.
    LogCapture log;
    {
        SourceFilter extra;
        char line[80];
        // The line shows just the low 32 bits of the address: a filter at 0x7F0012345678 is logged
        // as 0x12345678. The expected text is cut down in the same way.
        std::snprintf(line, sizeof(line), "Record is full, pSrcFlt = 0x%X",
                      static_cast<unsigned>(reinterpret_cast<UINT_PTR>(extra.Filter())));
        EXPECT_EQ(log.Lines(), (Lines{line}));
        const ScratchFile file(Frames(Cbr48k(), 10));
        EXPECT_EQ(extra.Load(file.WidePath()), S_OK);
        EXPECT_EQ(extra.Filter()->GetPinCount(), 1);
    }
}

}  // namespace
}  // namespace tavik::test
