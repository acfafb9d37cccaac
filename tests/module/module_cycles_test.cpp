// The module in a player's hands, song after song: loaded, its filter
// created, played to the end in a graph that the host lets go without a
// stop, and unloaded again, TAVIK_MODULE_CYCLES times. After the first cycles
// the process must hold as much as before each cycle: its next thread-local
// key, its threads, its file descriptors and its heap.
#include <dirent.h>
#include <gtest/gtest.h>
#include <malloc.h>
#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

#include "com_ptr.h"
#include "filter_graph.h"
#include "log_capture.h"
#include "module_fixture.h"
#include "mpeg_builder.h"
#include "source_harness.h"
#include "tag_builder.h"
#include "test_sink.h"

namespace tavik::test {
namespace {

// The first cycles, at least a quarter of them, may settle what the process
// keeps for good (the layer's lasting objects, the allocator's arenas); from
// there on nothing may grow.
constexpr int kSettledCycle = 3;

using CanUnloadNow = HRESULT(STDAPICALLTYPE*)();
using GetClassObject = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, LPVOID*);

// Entries of a folder of /proc, "." and ".." aside.
int EntriesOf(const char* folder) {
    DIR* dir = opendir(folder);
    if (dir == nullptr) return -1;
    int count = 0;
    while (const dirent* entry = readdir(dir)) {
        if (entry->d_name[0] != '.') ++count;
    }
    closedir(dir);
    return count;
}

// What the process holds that a leaking module would make grow.
struct ProcessHoldings {
    pthread_key_t nextKey = 0;
    int threads = 0;
    int descriptors = 0;
    size_t heapBytes = 0;  // 0 where a sanitizer's allocator does not say

    static ProcessHoldings Measure() {
        ProcessHoldings now;
        pthread_key_create(&now.nextKey, nullptr);
        pthread_key_delete(now.nextKey);
        now.threads = EntriesOf("/proc/self/task");
        now.descriptors = EntriesOf("/proc/self/fd");
        now.heapBytes = mallinfo2().uordblks;
        return now;
    }
};

// The C library's own bookkeeping of loaded libraries grows a little for a
// while before it levels off (some hundred bytes over the first thousand
// loads); one block kept per cycle, 32 bytes or more, goes beyond this.
size_t HeapAllowance(int cycles) {
    return 2048 + 4 * static_cast<size_t>(cycles);
}

template <typename Condition>
bool WaitUntil(Condition condition) {
    for (int wait = 0; wait < 2000 && !condition(); ++wait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return condition();
}

class ModuleCyclesTest : public ::testing::Test {
  protected:
    void SetUp() override { ClearSettings(); }
    void TearDown() override { ClearSettings(); }

    // One song: the module loaded, its filter played to the end, and all of
    // it gone again. The renderer holds the graph until its end of stream
    // returns, so that the graph goes on the streaming thread whenever the
    // host lets go of it first.
    void Cycle() {
        HMODULE module = LoadLibraryW(Wide(m_modulePath));
        ASSERT_NE(module, nullptr);
        {
            const auto getClassObject = Export<GetClassObject>(module, "DllGetClassObject");
            ASSERT_NE(getClassObject, nullptr);
            ComPtr<IClassFactory> factory;
            ASSERT_EQ(getClassObject(kSourceClsid, IID_IClassFactory, factory.PutVoid()), S_OK);
            ComPtr<IBaseFilter> source;
            ASSERT_EQ(factory->CreateInstance(nullptr, IID_IBaseFilter, source.PutVoid()), S_OK);
            ComPtr<IFileSourceFilter> file;
            ASSERT_EQ(source->QueryInterface(IID_IFileSourceFilter, file.PutVoid()), S_OK);
            ASSERT_EQ(file->Load(Wide(m_file.WidePath()), nullptr), S_OK);

            ComPtr<graph::FilterGraph> filterGraph = graph::FilterGraph::Create();
            CTestSink* pSink = CTestSink::Create({});
            ComPtr<IBaseFilter> sink = ComPtr<IBaseFilter>::Attach(pSink);
            ASSERT_EQ(filterGraph->AddFilter(source.Get(), W("Source")), S_OK);
            ASSERT_EQ(filterGraph->AddFilter(sink.Get(), W("Sink")), S_OK);
            ComPtr<IEnumPins> pins;
            ComPtr<IPin> out;
            ASSERT_EQ(source->EnumPins(pins.Put()), S_OK);
            ASSERT_EQ(pins->Next(1, out.Put(), nullptr), S_OK);
            ASSERT_EQ(filterGraph->ConnectDirect(out.Get(), pSink->InputPin(), nullptr), S_OK);
            pSink->OnEndOfStream([held = filterGraph]() mutable { held.Reset(); });
            ASSERT_EQ(filterGraph->Run(), S_OK);
            LONG code = 0;
            ASSERT_EQ(filterGraph->WaitForCompletion(kPatience, &code), S_OK);
            ASSERT_EQ(code, EC_COMPLETE);
        }
        const auto canUnloadNow = Export<CanUnloadNow>(module, "DllCanUnloadNow");
        ASSERT_NE(canUnloadNow, nullptr);
        ASSERT_TRUE(WaitUntil([&] { return canUnloadNow() == S_OK; })) << "the filter stays";
        m_log.Clear();
        FreeLibrary(module);
        ASSERT_TRUE(WaitUntil([this] { return GetModuleHandleW(Wide(m_modulePath)) == nullptr; }))
            << "the module stays loaded";
    }

    LogCapture m_log;
    const std::u16string m_modulePath = ToUtf16(TAVIK_SOURCE_MODULE);
    const ScratchFile m_file{Frames(FrameSpec{.sampleRate = 48000}, 10)};
};

TEST_F(ModuleCyclesTest, EachSongGivesBackWhatItTook) {
    const int settledCycle = std::max(kSettledCycle, TAVIK_MODULE_CYCLES / 4);
    ProcessHoldings settled;
    for (int cycle = 1; cycle <= TAVIK_MODULE_CYCLES; ++cycle) {
        ASSERT_NO_FATAL_FAILURE(Cycle()) << "cycle " << cycle;
        if (cycle < settledCycle) continue;
        // A streaming thread that has unloaded the module may still be ending.
        ProcessHoldings now = ProcessHoldings::Measure();
        if (cycle > settledCycle) {
            WaitUntil(
                [&] { return (now = ProcessHoldings::Measure()).threads <= settled.threads; });
        }
        if (cycle == settledCycle) {
            settled = now;
            continue;
        }
        ASSERT_EQ(now.nextKey, settled.nextKey) << "a thread-local key more by cycle " << cycle;
        // The settled count may hold a thread that was still ending then: one
        // fewer later is none lost, and one more a cycle still shows.
        ASSERT_LE(now.threads, settled.threads) << "a thread more by cycle " << cycle;
        ASSERT_EQ(now.descriptors, settled.descriptors) << "a descriptor more by cycle " << cycle;
        ASSERT_LE(now.heapBytes, settled.heapBytes + HeapAllowance(cycle - settledCycle))
            << "the heap grows by cycle " << cycle;
    }
}

}  // namespace
}  // namespace tavik::test
