// The filter module as a process loads it: the ATTACH and DETACH lines, and
// the table of live filters up to and across the module's unload.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "com_ptr.h"
#include "filter_graph.h"
#include "log_capture.h"
#include "module_fixture.h"
#include "mp3_source.h"
#include "mpeg_builder.h"
#include "pal/debug_output.h"
#include "source_harness.h"
#include "tag_builder.h"
#include "test_sink.h"

namespace tavik::test {
namespace {

// The address the module's table lines print: the CMP3Source object itself,
// not the interface handed out.
std::string RecordLine(const char* text, IBaseFilter* pFilter) {
    const CMP3Source* pSource = static_cast<CMP3Source*>(static_cast<CBaseFilter*>(pFilter));
    char line[100];
    std::snprintf(line, sizeof(line), "%s0x%X", text,
                  static_cast<unsigned>(reinterpret_cast<UINT_PTR>(pSource)));
    return line;
}

std::string FullLine(IBaseFilter* pFilter) {
    return RecordLine("Record is full, pSrcFlt = ", pFilter);
}
std::string NotFoundLine(IBaseFilter* pFilter) {
    return RecordLine("Record not found, pSrcFlt = ", pFilter);
}
std::string CleanUpLine(IBaseFilter* pFilter) {
    return RecordLine("CleanUpSourceFilterRecord() delete SrcFlt = ", pFilter);
}

// One build of the module: with the file version 1.7.1012.0, or without any.
struct ModuleCase {
    const char* name;
    const char* path;
    bool stamped;
};

void PrintTo(const ModuleCase& c, std::ostream* os) {
    *os << c.name;
}

const ModuleCase kModules[] = {
    {"Stamped", TAVIK_SOURCE_MODULE, true},
    {"Unstamped", TAVIK_SOURCE_MODULE_UNSTAMPED, false},
};

class ModuleTest : public ::testing::TestWithParam<ModuleCase> {
  protected:
    void SetUp() override {
        m_log.emplace();
        m_module = LoadLibraryW(Wide(ToUtf16(GetParam().path)));
        ASSERT_NE(m_module, nullptr);
        WCHAR path[MAX_PATH];
        ASSERT_GT(GetModuleFileNameW(m_module, path, MAX_PATH), 0u);
        m_modulePath = ToUtf8(reinterpret_cast<const char16_t*>(path));
        m_loadLines = m_log->Lines();
        m_log->Clear();
    }
    void TearDown() override {
        if (m_module != nullptr) FreeLibrary(m_module);
    }

    // Unloads the module and hands back what it logged meanwhile.
    Lines Unload() {
        m_log->Clear();
        FreeLibrary(m_module);
        m_module = nullptr;
        return m_log->Lines();
    }

    // The lines a load and an unload of this build write.
    Lines VersionLine(const char* reason) const {
        if (!GetParam().stamped) return {};
        return {std::string(reason) + ": " + m_modulePath + " v1,07,1012,0"};
    }

    IBaseFilter* CreateFilter() {
        using GetClassObject = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, LPVOID*);
        const auto getClassObject = Export<GetClassObject>(m_module, "DllGetClassObject");
        EXPECT_NE(getClassObject, nullptr);
        if (getClassObject == nullptr) return nullptr;
        IClassFactory* pFactory = nullptr;
        EXPECT_EQ(
            getClassObject(kSourceClsid, IID_IClassFactory, reinterpret_cast<void**>(&pFactory)),
            S_OK);
        if (pFactory == nullptr) return nullptr;
        IBaseFilter* pFilter = nullptr;
        EXPECT_EQ(
            pFactory->CreateInstance(nullptr, IID_IBaseFilter, reinterpret_cast<void**>(&pFilter)),
            S_OK);
        pFactory->Release();
        return pFilter;
    }

    // A loaded filter shows its deletion by closing its file.
    void LoadFile(IBaseFilter* pFilter) {
        IFileSourceFilter* pFileSource = nullptr;
        ASSERT_EQ(
            pFilter->QueryInterface(IID_IFileSourceFilter, reinterpret_cast<void**>(&pFileSource)),
            S_OK);
        EXPECT_EQ(pFileSource->Load(Wide(m_file.WidePath()), nullptr), S_OK);
        pFileSource->Release();
    }

    // A filter of the module, its file loaded, in a graph of its own with a
    // test sink on its pin.
    struct Playback {
        ComPtr<IBaseFilter> source;
        ComPtr<IPin> out;
        ComPtr<graph::FilterGraph> filterGraph;
        CTestSink* pSink = nullptr;
        ComPtr<IBaseFilter> sink;
    };
    void Connect(Playback* p) {
        p->source = ComPtr<IBaseFilter>::Attach(CreateFilter());
        ASSERT_NE(p->source.Get(), nullptr);
        ASSERT_NO_FATAL_FAILURE(LoadFile(p->source.Get()));
        IEnumPins* pPins = nullptr;
        ASSERT_EQ(p->source->EnumPins(&pPins), S_OK);
        IPin* pOut = nullptr;
        ASSERT_EQ(pPins->Next(1, &pOut, nullptr), S_OK);
        pPins->Release();
        p->out = ComPtr<IPin>::Attach(pOut);
        p->filterGraph = graph::FilterGraph::Create();
        p->pSink = CTestSink::Create({});
        p->sink = ComPtr<IBaseFilter>::Attach(p->pSink);
        ASSERT_EQ(p->filterGraph->AddFilter(p->source.Get(), W("Source")), S_OK);
        ASSERT_EQ(p->filterGraph->AddFilter(p->sink.Get(), W("Sink")), S_OK);
        ASSERT_EQ(p->filterGraph->ConnectDirect(p->out.Get(), p->pSink->InputPin(), nullptr), S_OK);
    }
    // Stops the graph and takes it down, leaving the source's reference the last.
    void TakeDown(Playback* p) {
        EXPECT_EQ(p->filterGraph->Stop(), S_OK);
        EXPECT_EQ(p->filterGraph->RemoveFilter(p->sink.Get()), S_OK);
        EXPECT_EQ(p->filterGraph->RemoveFilter(p->source.Get()), S_OK);
        p->filterGraph.Reset();
        p->out.Reset();
    }

    std::optional<LogCapture> m_log;
    HMODULE m_module = nullptr;
    std::string m_modulePath;
    Lines m_loadLines;
    const ScratchFile m_file{Frames(FrameSpec{.sampleRate = 48000}, 10)};
};

TEST_P(ModuleTest, LoadAndUnloadWriteTheVersionLineOfAStampedBuild) {
    EXPECT_EQ(m_loadLines, VersionLine("ATTACH"));
    EXPECT_EQ(Unload(), VersionLine("DETACH"));
}

TEST_P(ModuleTest, ThreadNotificationsWriteNothing) {
    using Entry = BOOL(WINAPI*)(HINSTANCE, DWORD, LPVOID);
    const auto dllMain = Export<Entry>(m_module, "DllMain");
    ASSERT_NE(dllMain, nullptr);
    for (DWORD reason : {DLL_THREAD_ATTACH, DLL_THREAD_DETACH}) {
        EXPECT_TRUE(dllMain(m_module, reason, nullptr));
    }
    EXPECT_EQ(m_log->Lines(), Lines{});
}

TEST_P(ModuleTest, TableHoldsTenAndTheEleventhLivesUnrecorded) {
    std::vector<IBaseFilter*> recorded;
    for (int i = 0; i < 10; ++i) recorded.push_back(CreateFilter());
    EXPECT_EQ(m_log->Lines(), Lines{});

    IBaseFilter* pExtra = CreateFilter();
    ASSERT_NE(pExtra, nullptr);
    EXPECT_EQ(m_log->Lines(), Lines{FullLine(pExtra)});
    // It works as any other.
    LoadFile(pExtra);
    m_log->Clear();
    const std::string notFound = NotFoundLine(pExtra);
    pExtra->Release();
    EXPECT_EQ(m_log->Lines(), (Lines{"+fclose()", "-fclose()", notFound}));

    // The recorded ones leave silently, and an empty table deletes nothing.
    m_log->Clear();
    for (IBaseFilter* pFilter : recorded) pFilter->Release();
    EXPECT_EQ(m_log->Lines(), Lines{});
    EXPECT_EQ(Unload(), VersionLine("DETACH"));
}

TEST_P(ModuleTest, UnloadDeletesTheFiltersStillAliveInSlotOrder) {
    IBaseFilter* pFirst = CreateFilter();
    IBaseFilter* pSecond = CreateFilter();
    ASSERT_NE(pFirst, nullptr);
    ASSERT_NE(pSecond, nullptr);
    pFirst->Release();
    // The freed first slot is the lowest free one: the newer filter comes first.
    IBaseFilter* pThird = CreateFilter();
    ASSERT_NE(pThird, nullptr);
    LoadFile(pSecond);
    LoadFile(pThird);

    Lines expected = {CleanUpLine(pThird),  "+fclose()", "-fclose()",
                      CleanUpLine(pSecond), "+fclose()", "-fclose()"};
    for (const std::string& line : VersionLine("DETACH")) expected.push_back(line);
    // The filters go with the module; their references are not released.
    EXPECT_EQ(Unload(), expected);
}

// A host that frees the module while a filter of it runs, its streaming
// thread held inside a delivery and, with the monitor on, its power monitor
// listening: the free returns at once and deletes nothing, and the module
// stays mapped while its threads run on. When the host comes back (it must
// load the module again before it calls the filter), the module is the same,
// never detached; once the filter is gone, the last reference unloads it.
TEST_P(ModuleTest, FreeingTheModuleWithARunningFilterLeavesItToItsThreads) {
    const std::u16string path = ToUtf16(m_modulePath);
    // The module's own lines: the platform layer may say where power notifications come from.
    const auto moduleLines = [this] {
        Lines lines = m_log->Lines();
        std::erase_if(lines,
                      [](const std::string& line) { return line.rfind("tavik_pal: ", 0) == 0; });
        return lines;
    };
    for (bool monitor : {true, false}) {
        SCOPED_TRACE(monitor ? "with the power monitor" : "without the power monitor");
        ClearSettings();
        if (!monitor) SetMonitorPowerStatus(0);
        if (m_module == nullptr) {
            m_module = LoadLibraryW(Wide(path));
            ASSERT_NE(m_module, nullptr);
        }
        Playback playback;
        ASSERT_NO_FATAL_FAILURE(Connect(&playback));
        CTestSink* pSink = playback.pSink;
        pSink->HoldReceive(true);
        ASSERT_EQ(playback.filterGraph->Run(), S_OK);
        ASSERT_TRUE(pSink->WaitForHeldReceive(kPatience));

        m_log->Clear();
        ASSERT_TRUE(FreeLibrary(m_module));
        EXPECT_EQ(moduleLines(), Lines{}) << "nothing deleted, no DETACH line";
        // The streaming thread goes on in the module's code to the stream's end.
        pSink->HoldReceive(false);
        ASSERT_TRUE(pSink->WaitForEndsOfStream(1, kPatience));

        m_module = LoadLibraryW(Wide(path));
        ASSERT_NE(m_module, nullptr);
        EXPECT_EQ(moduleLines(),
                  (Lines{"Read frame header error", "Not valid frame, m_nCurSamplePos 10"}))
            << "the stream's end, and no new ATTACH line: the module never went";
        TakeDown(&playback);
        m_log->Clear();
        playback.source.Reset();
        EXPECT_EQ(moduleLines(), (Lines{"+fclose()", "-fclose()"}));
        FreeLibrary(m_module);
        m_module = nullptr;
        // The monitor's stop has waited for its thread, and with it for the
        // thread's own reference.
        EXPECT_EQ(GetModuleHandleW(Wide(path)), nullptr);
    }
    ClearSettings();
}

// A host that waits for the end of the stream and lets the graph go without
// a stop, while a renderer holds the graph's last reference until its end of
// stream returns (as Wine's renderers do): the graph goes on the streaming
// thread, and stops the filter there. The thread must not wait for itself;
// it ends, the filter goes with its reference, the file is closed, and the
// module can go. Again and again, as a player does from song to song.
TEST_P(ModuleTest, AGraphThatGoesOnTheStreamingThreadFreesTheFilterAndTheModule) {
    const std::u16string path = ToUtf16(m_modulePath);
    using CanUnloadNow = HRESULT(STDAPICALLTYPE*)();
    for (int cycle = 0; cycle < 20; ++cycle) {
        SCOPED_TRACE(cycle);
        if (m_module == nullptr) {
            m_module = LoadLibraryW(Wide(path));
            ASSERT_NE(m_module, nullptr);
        }
        Playback playback;
        ASSERT_NO_FATAL_FAILURE(Connect(&playback));
        std::promise<void> hostDone;
        std::shared_future<void> hostLetGo = hostDone.get_future().share();
        std::promise<DWORD> graphGone;
        playback.pSink->OnEndOfStream(
            [graph = playback.filterGraph, hostLetGo, &graphGone]() mutable {
                hostLetGo.wait();
                graph.Reset();
                graphGone.set_value(GetCurrentThreadId());
            });
        ASSERT_EQ(playback.filterGraph->Run(), S_OK);
        LONG code = 0;
        ASSERT_EQ(playback.filterGraph->WaitForCompletion(kPatience, &code), S_OK);
        EXPECT_EQ(code, EC_COMPLETE);

        m_log->Clear();
        playback.filterGraph.Reset();
        playback.out.Reset();
        playback.source.Reset();
        hostDone.set_value();
        std::future<DWORD> gone = graphGone.get_future();
        ASSERT_EQ(gone.wait_for(std::chrono::milliseconds(kPatience)), std::future_status::ready)
            << "the graph's last release did not return";
        EXPECT_NE(gone.get(), GetCurrentThreadId());
        const auto canUnloadNow = Export<CanUnloadNow>(m_module, "DllCanUnloadNow");
        ASSERT_NE(canUnloadNow, nullptr);
        // The filter goes with the thread's end, which follows on its own.
        for (int wait = 0; wait < 1000 && canUnloadNow() != S_OK; ++wait) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_EQ(canUnloadNow(), S_OK) << "the filter is still alive";
        const Lines lines = m_log->Lines();
        EXPECT_NE(std::find(lines.begin(), lines.end(), "-fclose()"), lines.end())
            << "the file is still open";
        IPin* pConnected = nullptr;
        EXPECT_EQ(playback.pSink->InputPin()->ConnectedTo(&pConnected), VFW_E_NOT_CONNECTED)
            << "the graph is still there";
        FreeLibrary(m_module);
        m_module = nullptr;
        for (int wait = 0; wait < 1000 && GetModuleHandleW(Wide(path)) != nullptr; ++wait) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_EQ(GetModuleHandleW(Wide(path)), nullptr) << "the module stays loaded";
    }
}

// A host that releases its last filter unloads the module at once, as COM
// does at CoUninitialize: the pause that ended the run must not leave the
// power monitor's thread still holding the module. Here that thread is kept
// from freeing it by the loader, busy loading the stamped build on another
// thread (its ATTACH line is held); the filter is the unstamped build's.
class ModulePauseTest : public ModuleTest {};

TEST_P(ModulePauseTest, PauseReturnsOnceThePowerMonitorsThreadHasLetGoOfTheModule) {
    ClearSettings();
    Playback playback;
    ASSERT_NO_FATAL_FAILURE(Connect(&playback));
    ASSERT_EQ(playback.filterGraph->Run(), S_OK);
    ASSERT_TRUE(playback.pSink->WaitForEndsOfStream(1, kPatience));

    std::promise<void> entered;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> held{false};
    std::atomic<bool> letGo{false};
    pal::debug::SetSink([&](const std::u16string& text) {
        if (text.find(u"ATTACH: ") == std::u16string::npos || held.exchange(true)) return;
        entered.set_value();
        released.wait();
    });
    // The releaser runs before the loader is held: on Windows a new thread
    // takes the loader lock before it runs its first line, so one that had
    // not got that far would wait for the load that waits for it.
    std::shared_future<void> holding = entered.get_future().share();
    std::promise<void> releaserRunning;
    std::thread releaser([&] {
        releaserRunning.set_value();
        holding.wait();
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        letGo = true;
        release.set_value();
    });
    releaserRunning.get_future().wait();
    HMODULE stamped = nullptr;
    std::thread loader([&] { stamped = LoadLibraryW(Wide(ToUtf16(TAVIK_SOURCE_MODULE))); });
    holding.wait();
    EXPECT_EQ(playback.filterGraph->Pause(), S_OK);
    EXPECT_TRUE(letGo) << "the pause returned while the monitor's thread still held the module";
    releaser.join();
    loader.join();
    pal::debug::SetSink({});
    ASSERT_NE(stamped, nullptr);
    FreeLibrary(stamped);

    // The last release, then the host's unload: the module goes at once.
    TakeDown(&playback);
    playback.source.Reset();
    using CanUnloadNow = HRESULT(STDAPICALLTYPE*)();
    const auto canUnloadNow = Export<CanUnloadNow>(m_module, "DllCanUnloadNow");
    ASSERT_NE(canUnloadNow, nullptr);
    EXPECT_EQ(canUnloadNow(), S_OK);
    const std::u16string path = ToUtf16(m_modulePath);
    FreeLibrary(m_module);
    m_module = nullptr;
    EXPECT_EQ(GetModuleHandleW(Wide(path)), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Builds, ModulePauseTest, ::testing::Values(kModules[1]),
                         [](const ::testing::TestParamInfo<ModuleCase>& info) {
                             return info.param.name;
                         });

INSTANTIATE_TEST_SUITE_P(Builds, ModuleTest, ::testing::ValuesIn(kModules),
                         [](const ::testing::TestParamInfo<ModuleCase>& info) {
                             return info.param.name;
                         });

}  // namespace
}  // namespace tavik::test
