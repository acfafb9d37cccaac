// Platform calls that fail while a player plays a file through the filter in
// its graph (the reader's event, the streaming and power monitor threads, the
// monitor's message queue and its notification request), and registry writes
// that fail while the module registers itself. Each failure has its own lines
// and outcome; everything else about the run stays as without it.
#include <gtest/gtest.h>

#include <evcode.h>
#include <widetext.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fault_run.h"
#include "log_capture.h"
#include "mpeg_builder.h"
#include "pal/fault.h"
#include "tavik_source_identity.h"
#include "tag_builder.h"

namespace {

using namespace tavik::reliability;
using namespace tavik::test;
using pal::fault::Site;
using Lines = std::vector<std::string>;

// Long enough never to run out in a passing test; a hang fails instead of blocking.
constexpr DWORD kPatience = 10000;

const FrameSpec kFrame{Mpeg::V1, 3, 128, 48000};  // 384 bytes
constexpr std::size_t kFrames = 12;

struct Played {
    HRESULT firstRun = E_UNEXPECTED;
    LONG end = 0;
    std::vector<BYTE> bytes;
    Lines log;
};

enum class Armed { AtLoad, AtRun };

// Waits until the site has seen `count` calls since the last reset: the
// monitor makes its calls on its own thread, at any moment of the run.
bool WaitForCalls(Site site, unsigned count) {
    for (DWORD waited = 0; waited < kPatience; ++waited) {
        if (pal::fault::CallCount(site) >= count) return true;
        Sleep(1);
    }
    return false;
}

// Loads, connects and runs the graph to the end, the fault armed just before
// Load or Run; when the first Run fails, the graph is run once more.
Played Play(const ScratchFile& file, Armed armed, Site site, unsigned n) {
    Played played;
    played.log = RunUnderFaults(RendererRun::Wiring::Graph, [&](RendererRun& graph) {
        const auto arm = [site, n] {
            if (n > 0) pal::fault::FailNth(site, n);
        };
        EXPECT_EQ(graph.Create(), S_OK);
        if (armed == Armed::AtLoad) arm();
        EXPECT_EQ(graph.Load(file.WidePath().c_str()), S_OK);
        EXPECT_EQ(graph.Connect(), S_OK);
        if (armed == Armed::AtRun) arm();
        played.firstRun = graph.Run();
        if (FAILED(played.firstRun)) {
            EXPECT_EQ(graph.Run(), S_OK) << "the next run works";
        }
        played.end = graph.WaitForEnd(kPatience);
        played.bytes = graph.Delivered().Bytes();
        EXPECT_EQ(graph.Stop(), S_OK);
        EXPECT_TRUE(WaitForCalls(site, n)) << "the failing call was made";
    });
    return played;
}

struct FailureCase {
    const char* name;
    Armed armed;
    Site site;
    unsigned n;          // the n-th call from the arming fails
    bool firstRunFails;  // the graph's Run reports the failure
    Lines lines;         // the failure's own lines, in order
};

void PrintTo(const FailureCase& c, std::ostream* out) {
    *out << c.name;
}

class PlatformFailureTest : public ::testing::TestWithParam<FailureCase> {
  protected:
    void SetUp() override {
        pal::fault::Reset();
        tavik::reliability::StoreFilterSettings(0, 1);
    }
    void TearDown() override { pal::fault::Reset(); }
};

// The monitor's lines come from its own thread, at any moment of the run:
// the failure's lines are compared apart from the run's.
Lines Without(const Lines& log, const Lines& lines) {
    Lines rest;
    std::copy_if(log.begin(), log.end(), std::back_inserter(rest), [&lines](const std::string& l) {
        return std::find(lines.begin(), lines.end(), l) == lines.end();
    });
    return rest;
}

Lines Only(const Lines& log, const Lines& lines) {
    Lines own;
    std::copy_if(log.begin(), log.end(), std::back_inserter(own), [&lines](const std::string& l) {
        return std::find(lines.begin(), lines.end(), l) != lines.end();
    });
    return own;
}

TEST_P(PlatformFailureTest, LogsItsLinesAndThePlayerStillPlaysTheFile) {
    const FailureCase& c = GetParam();
    const ScratchFile file(Frames(kFrame, kFrames));
    const Played normal = Play(file, c.armed, c.site, 0);
    ASSERT_EQ(normal.end, EC_COMPLETE);
    ASSERT_TRUE(Only(normal.log, c.lines).empty());

    const Played failed = Play(file, c.armed, c.site, c.n);
    EXPECT_EQ(FAILED(failed.firstRun), c.firstRunFails);
    EXPECT_EQ(failed.end, EC_COMPLETE);
    EXPECT_EQ(failed.bytes, normal.bytes);
    EXPECT_EQ(Only(failed.log, c.lines), c.lines);
    EXPECT_EQ(Without(failed.log, c.lines), normal.log);
}

INSTANTIATE_TEST_SUITE_P(
    Calls, PlatformFailureTest,
    ::testing::Values(
        // The reader works without its done event.
        FailureCase{"ReaderEvent",
                    Armed::AtLoad,
                    Site::EventCreation,
                    1,
                    false,
                    {"Create Event Object Fail!"}},
        // The base classes' streaming thread: the pause fails, the graph stops.
        FailureCase{"StreamingThread", Armed::AtRun, Site::CreateThread, 1, true, {}},
        // Run starts the monitor after the pause has started the streaming thread.
        FailureCase{"MonitorThread",
                    Armed::AtRun,
                    Site::CreateThread,
                    2,
                    false,
                    {"Faile to create the notification thread"}},
        FailureCase{"MonitorQueue",
                    Armed::AtRun,
                    Site::CreateMsgQueue,
                    1,
                    false,
                    {"CreateMsgQueue() Fail."}},
        FailureCase{"PowerNotifications",
                    Armed::AtRun,
                    Site::RequestPowerNotifications,
                    1,
                    false,
                    {"RequestPowerNotifications() Fail."}}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

// Registration through the module itself, failing its n-th registry write
// for every n until it succeeds.
using Registration = HRESULT(STDAPICALLTYPE*)();

class ModuleRegistration : public ::testing::Test {
  protected:
    void SetUp() override {
        pal::fault::Reset();
        const std::string path = TAVIK_MODULE_PATH;
        const std::u16string wide(path.begin(), path.end());  // an ASCII build path
        m_module = LoadLibraryW(reinterpret_cast<LPCWSTR>(wide.c_str()));
        ASSERT_NE(m_module, nullptr) << path;
        m_register = Entry("DllRegisterServer");
        m_unregister = Entry("DllUnregisterServer");
        ASSERT_NE(m_register, nullptr);
        ASSERT_NE(m_unregister, nullptr);
        ASSERT_EQ(m_unregister(), S_OK);
    }
    void TearDown() override {
        pal::fault::Reset();
        if (m_unregister) m_unregister();
        if (m_module) FreeLibrary(m_module);
    }

    Registration Entry(const char* name) {
        return reinterpret_cast<Registration>(
            reinterpret_cast<void (*)()>(GetProcAddress(m_module, name)));
    }

    HMODULE m_module = nullptr;
    Registration m_register = nullptr;
    Registration m_unregister = nullptr;
};

const LPCWSTR kClassKey = kKestrowTavikSourceClassKey;
const std::basic_string<WCHAR> kServerKeyText =
    std::basic_string<WCHAR>(kKestrowTavikSourceClassKey) + W("\\InprocServer32");
const LPCWSTR kServerKey = kServerKeyText.c_str();

bool KeyExists(LPCWSTR path) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

bool ValueExists(LPCWSTR path, LPCWSTR name) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    const bool found =
        RegQueryValueExW(key, name, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
    RegCloseKey(key);
    return found;
}

// What registration has left when it stops.
struct Written {
    bool classKey, className, serverKey, serverPath, threadingModel;
    bool operator==(const Written&) const = default;
};

void PrintTo(const Written& w, std::ostream* out) {
    *out << "class key " << w.classKey << ", name " << w.className << ", server key " << w.serverKey
         << ", path " << w.serverPath << ", threading model " << w.threadingModel;
}

Written WrittenNow() {
    return {KeyExists(kClassKey), ValueExists(kClassKey, nullptr), KeyExists(kServerKey),
            ValueExists(kServerKey, nullptr), ValueExists(kServerKey, W("ThreadingModel"))};
}

TEST_F(ModuleRegistration, EachFailingWriteEndsItAndLeavesWhatWasWritten) {
    // The writes in their order: what stays when each of them fails.
    const std::vector<Written> points = {
        {false, false, false, false, false},  // the class key
        {true, false, false, false, false},   // the class name
        {true, true, false, false, false},    // the server key
        {true, true, true, false, false},     // the module's path
        {true, true, true, true, false},      // the threading model
    };
    for (unsigned n = 1;; ++n) {
        SCOPED_TRACE("failing write " + std::to_string(n));
        ASSERT_EQ(m_unregister(), S_OK);
        LogCapture log;
        pal::fault::Reset();
        pal::fault::FailNth(Site::RegistryWrite, n);
        const HRESULT hr = m_register();
        const unsigned writes = pal::fault::CallCount(Site::RegistryWrite);
        pal::fault::Reset();
        EXPECT_TRUE(log.Lines().empty());
        if (writes < n) {
            EXPECT_EQ(n - 1, points.size()) << "registry writes of a registration";
            EXPECT_EQ(hr, S_FALSE);
            EXPECT_EQ(WrittenNow(), (Written{true, true, true, true, true}));
            break;
        }
        ASSERT_LE(n, points.size()) << "a write the sweep does not know";
        EXPECT_EQ(hr, HRESULT_FROM_WIN32(ERROR_CANTWRITE));
        EXPECT_EQ(WrittenNow(), points[n - 1]);
    }
    EXPECT_EQ(m_unregister(), S_OK);
    EXPECT_FALSE(KeyExists(kClassKey));
}

}  // namespace
