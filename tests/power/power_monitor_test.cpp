/*
 * Drives a reader's power monitor through the setting in the registry, power notifications sent by
 * the test, and injected faults, then checks the power flag, the log lines and the number of
 * registered queues. The usual path is to store a setting, start the monitor, wait for its
 * registration, send a notification, settle, and look at the flag. The wait and the settling
 * matter because the monitor acts on its own thread: without them a check could run before the
 * notification was heard or handled. Registry, fault hooks and power state lie outside the
 * fixture, so tests must leave them as they found them.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <windows.h>
#include <msgqueue.h>
#include <pm.h>
#include <widetext.h>

#include "file_ops_probe.h"
#include "log_capture.h"
#include "mp3_reader.h"
#include "pal/debug_output.h"
#include "pal/fault.h"
#include "pal/power_manager.h"
#include "power_monitor.h"
#include "tavik_source_identity.h"
#include "test_data.h"

using pal::fault::Site;
using tavik::test::FileOpsProbe;
using tavik::test::LogCapture;

namespace {

// Long enough never to run out in a passing test; a fault fails instead of hanging.
constexpr DWORD kPatience = 10000;
const WCHAR* const kSettingKey = kPowerSettingKey;
const WCHAR* const kSettingValue = kPowerSettingValue;

// Takes raw bytes and a type instead of a number, so that a test can also store values of the
// wrong type or length. A failed assertion leaves this helper, not the test that called it.
void StoreSetting(DWORD type, const std::vector<BYTE>& data) {
    HKEY key = nullptr;
    // Opens the key if it exists and creates it otherwise, so a setting can be stored twice
    // without deleting it first.
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kSettingKey, 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    if (type != REG_NONE) {  // REG_NONE: the key alone
        EXPECT_EQ(RegSetValueExW(key, kSettingValue, 0, type, data.data(),
                                 static_cast<DWORD>(data.size())),
                  ERROR_SUCCESS);
    }
    RegCloseKey(key);
}

// Splits the number lowest byte first, the order of a REG_DWORD: 3 is stored as {3, 0, 0, 0}.
void StoreSetting(DWORD value) {
    StoreSetting(REG_DWORD, {static_cast<BYTE>(value), static_cast<BYTE>(value >> 8),
                             static_cast<BYTE>(value >> 16), static_cast<BYTE>(value >> 24)});
}

// The result is ignored on purpose: the key is often absent already, and that is the state wanted.
void DeleteSetting() {
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, kSettingKey);
}

// Sends a notification the monitor ignores and waits until it has been read:
// the monitor takes one message at a time, so everything sent before it has
// been acted on.
void Settle() {
    // At least one queue must have taken the message; with none there would be no reader to wait
    // for.
    ASSERT_GE(pal::power::Broadcast(PBT_RESUME, 0, W("settle")), 1);
    ASSERT_TRUE(pal::power::WaitUntilRead(kPatience));
}

// In the platform's wide text, for the reader.
std::basic_string<WCHAR> CorpusFile(const char* name) {
    // Copies unit by unit, because WCHAR need not be the same type as char16_t.
    const std::u16string path = tavik::test::ToUtf16(tavik::test::CorpusFile(name));
    return {path.begin(), path.end()};
}

// The process's threads, where the system lists them (/proc on Linux).
constexpr const char* kTasks = "/proc/self/task";

// Thread ids appear as folder names, so comparing two of these sets shows which threads started in
// between.
std::set<std::string> Tasks() {
    std::set<std::string> tasks;
    for (const auto& entry : std::filesystem::directory_iterator(kTasks))
        tasks.insert(entry.path().filename().string());
    return tasks;
}

// How often the thread has blocked so far, or -1 when it cannot be read.
long VoluntarySwitches(const std::string& task) {
    // Opened anew at each call, since the system writes the counters into the file when it is
    // read.
    std::ifstream status(std::string(kTasks) + "/" + task + "/status");
    std::string line;
    const std::string key = "voluntary_ctxt_switches:";
    while (std::getline(status, line)) {
        // Matching at the start of the line keeps out "nonvoluntary_ctxt_switches:", which
        // contains the same words. stol skips the tab after the colon, so a line ending in a tab
        // and 12 gives 12.
        if (line.starts_with(key)) return std::stol(line.substr(key.size()));
    }
    return -1;
}

// The reader is built with the fixture, before SetUp resets the faults. Its done event therefore
// already exists when a test arms a fault, and event faults armed for this reader hit the stop
// event instead.
class PowerMonitor : public testing::Test {
  protected:
    void SetUp() override {
        pal::fault::Reset();
        // An absent setting reads as 1, so a test that stores nothing gets a running monitor.
        DeleteSetting();
        ASSERT_EQ(pal::power::Registrations(), 0)
            << "a monitor of an earlier test is still registered";
    }
    void TearDown() override {
        // The probe was made on the reader and so must go before it. Destroying the reader must
        // itself end a running monitor, which the registration count then confirms; many tests
        // rely on this and never call the stop.
        m_fileOps.reset();
        m_reader.reset();
        EXPECT_EQ(pal::power::Registrations(), 0) << "the monitor must unregister when it ends";
        pal::fault::Reset();
        DeleteSetting();
    }

    CMP3Reader& Reader() { return *m_reader; }
    // Starts the monitor and waits until it listens.
    void StartListening() {
        // The start may return before the thread has registered its queue, and a notification sent
        // in that gap would reach nobody. Hence the wait for the registration.
        Reader().StartPowerMonitor();
        ASSERT_NE(Reader().m_PowerMonitor.m_hThread, nullptr);
        ASSERT_TRUE(pal::power::WaitForRegistrations(1, kPatience));
    }
    // Opens a real file through the reader, with counted file routines.
    void OpenCorpusFile() {
        // The skip returns from this helper alone, so the calling test must check IsSkipped() and
        // return too.
        if (!tavik::test::CorpusPresent())
            GTEST_SKIP() << "corpus folder absent: " << tavik::test::CorpusFolder();
        // The probe goes in before the open, so the file is opened and later read through the same
        // routines.
        m_fileOps.emplace(Reader());
        ASSERT_EQ(Reader().OpenFile(CorpusFile("mp3agic-v1andv23tags.mp3").c_str()), kReaderOk);
    }

    // Declared first and so destroyed last: the log capture outlives the reader and its thread.
    LogCapture m_log;
    std::unique_ptr<CMP3Reader> m_reader = std::make_unique<CMP3Reader>();
    std::optional<FileOpsProbe> m_fileOps;
};

}  // namespace

// Any failure to read gives 1, so monitoring is the default. The eight zero bytes show this: they
// do not fit in a DWORD, and the result is 1, not 0.
TEST_F(PowerMonitor, SettingIsReadAsFourLowBytesOrElseOne) {
    struct Case {
        const char* name;
        bool keyExists;
        DWORD type;
        std::vector<BYTE> data;
        DWORD expected;
    };
    const Case cases[] = {
        {"key absent", false, REG_NONE, {}, 1},
        {"value absent", true, REG_NONE, {}, 1},
        {"zero", true, REG_DWORD, {0, 0, 0, 0}, 0},
        {"non-zero", true, REG_DWORD, {7, 0, 0, 0}, 7},
        {"high byte only", true, REG_DWORD, {0, 0, 0, 1}, 0x01000000},
        {"one byte zero", true, REG_BINARY, {0}, 0},
        {"one byte", true, REG_BINARY, {5}, 5},
        {"longer than four bytes", true, REG_BINARY, {0, 0, 0, 0, 0, 0, 0, 0}, 1},
    };
    for (const Case& c : cases) {
        DeleteSetting();
        if (c.keyExists) StoreSetting(c.type, c.data);
        // A filled start value exposes bytes left untouched: reading the single byte 5 must give
        // 5, not 0xDEADBE05.
        DWORD value = 0xDEADBEEF;
        ReadMonitorPowerStatus(&value);
        EXPECT_EQ(value, c.expected) << c.name;
    }
    EXPECT_TRUE(m_log.Lines().empty());
}

// A zero setting must keep the thread from being created at all, not merely make it ignore
// notifications.
TEST_F(PowerMonitor, SettingZeroStartsNoThreadAndSuspendChangesNothing) {
    StoreSetting(0);
    Reader().StartPowerMonitor();
    EXPECT_EQ(Reader().m_PowerMonitor.m_hThread, nullptr);
    EXPECT_EQ(pal::fault::CallCount(Site::CreateThread), 0u);
    EXPECT_EQ(pal::power::Suspend(), 0) << "no queue is registered";
    EXPECT_EQ(Reader().m_bPowerOn.load(), 1);

    // A started monitor turns the flag to 1, so beginning from 0 shows that this start did not
    // touch it.
    Reader().m_bPowerOn = 0;
    Reader().StartPowerMonitor();
    EXPECT_EQ(Reader().m_bPowerOn.load(), 0) << "without a monitor the flag keeps its value";
    // A stop with no thread held must return quietly.
    Reader().StopPowerMonitor();
    EXPECT_TRUE(m_log.Lines().empty());
    // TearDown announces no power state, so a test that suspended announces power on again itself.
    pal::power::On();
}

// Both rounds use the same reader, which also shows that a stopped monitor can be started again.
TEST_F(PowerMonitor, NonZeroOrAbsentSettingMonitors) {
    for (bool stored : {false, true}) {
        DeleteSetting();
        if (stored) StoreSetting(3);
        StartListening();
        EXPECT_EQ(pal::power::Registrations(), 1);
        Reader().StopPowerMonitor();
        EXPECT_EQ(Reader().m_PowerMonitor.m_hThread, nullptr);
        EXPECT_EQ(pal::power::Registrations(), 0) << "stopped monitors unregister";
    }
    EXPECT_TRUE(m_log.Lines().empty());
}

TEST_F(PowerMonitor, SuspendRefusesFileAccessUntilPowerReturns) {
    OpenCorpusFile();
    if (IsSkipped()) return;
    StartListening();
    // Drops what was logged while opening and starting, so that the comparison below sees the
    // suspend line alone.
    m_log.Clear();

    ASSERT_EQ(pal::power::Suspend(), 1);
    Settle();
    EXPECT_EQ(m_log.Lines(), std::vector<std::string>{"POWER_STATE_SUSPEND: 0"});
    EXPECT_EQ(Reader().m_bPowerOn.load(), 0);
    // Counted after the suspend was handled; from here until power returns the number must stand
    // still.
    const unsigned callsBefore = m_fileOps->Calls();
    BYTE buffer[3] = {};
    DWORD size = sizeof(buffer);
    EXPECT_EQ(Reader().SeekFile(0, 0), kReaderPowerOff);
    EXPECT_EQ(Reader().TellFile(), kReaderPowerOff);
    EXPECT_EQ(Reader().ReadData(buffer, 1, 3), kReaderPowerOff);
    EXPECT_EQ(Reader().ReadFrameData(buffer, &size), kReaderPowerOff);
    EXPECT_EQ(m_fileOps->Calls(), callsBefore) << "no file routine may run while the power is off";

    ASSERT_EQ(pal::power::On(), 1);
    Settle();
    EXPECT_EQ(Reader().m_bPowerOn.load(), 1);
    EXPECT_EQ(Reader().SeekFile(0, 0), kReaderOk);
    // Three bytes from offset 0 are the marker of the ID3v2 tag this file starts with.
    EXPECT_EQ(Reader().ReadData(buffer, 1, 3), 3);
    EXPECT_EQ(std::string(buffer, buffer + 3), "ID3") << "access resumes on the same file";
    EXPECT_GT(m_fileOps->Calls(), callsBefore);
}

// The flag moves on PBT_TRANSITION alone. There a suspend or unattended bit wins over an on bit,
// on without them gives 1, and a state with none of the three leaves the flag alone. Other codes
// change nothing, whatever their state bits say.
TEST_F(PowerMonitor, OnlyTransitionsMoveThePowerFlag) {
    struct Case {
        const char* name;
        LONG before;
        DWORD code;
        DWORD flags;
        LONG after;
    };
    const Case cases[] = {
        {"suspend", 1, PBT_TRANSITION, POWER_STATE_SUSPEND, 0},
        {"unattended", 1, PBT_TRANSITION, POWER_STATE_UNATTENDED, 0},
        {"on with unattended", 1, PBT_TRANSITION, POWER_STATE_ON | POWER_STATE_UNATTENDED, 0},
        {"on with suspend", 1, PBT_TRANSITION, POWER_STATE_ON | POWER_STATE_SUSPEND, 0},
        {"suspend while off", 0, PBT_TRANSITION, POWER_STATE_SUSPEND, 0},
        {"on", 0, PBT_TRANSITION, POWER_STATE_ON, 1},
        {"on with idle", 0, PBT_TRANSITION, POWER_STATE_ON | POWER_STATE_IDLE, 1},
        {"idle while off", 0, PBT_TRANSITION, POWER_STATE_IDLE, 0},
        {"no state while on", 1, PBT_TRANSITION, 0, 1},
        {"resume with on while off", 0, PBT_RESUME, POWER_STATE_ON, 0},
        {"resume with suspend while on", 1, PBT_RESUME, POWER_STATE_SUSPEND, 1},
        {"status change while off", 0, PBT_POWERSTATUSCHANGE, POWER_STATE_ON, 0},
        {"all codes with suspend while on", 1, POWER_NOTIFY_ALL & ~PBT_TRANSITION,
         POWER_STATE_SUSPEND, 1},
    };
    StartListening();
    for (const Case& c : cases) {
        // Brings the flag to the case's start value with a real transition, so the cases do not
        // depend on their order.
        pal::power::Transition(c.before ? POWER_STATE_ON : POWER_STATE_SUSPEND, W("before"));
        Settle();
        ASSERT_EQ(Reader().m_bPowerOn.load(), c.before) << c.name;
        m_log.Clear();

        pal::power::Broadcast(c.code, c.flags, W("case"));
        Settle();
        EXPECT_EQ(Reader().m_bPowerOn.load(), c.after) << c.name;
        // The log line follows the notification, not a change of the flag: "suspend while off"
        // goes from 0 to 0 and is still logged.
        const bool turnsOff =
            c.code == PBT_TRANSITION && (c.flags & (POWER_STATE_SUSPEND | POWER_STATE_UNATTENDED));
        EXPECT_EQ(m_log.Lines(), turnsOff ? std::vector<std::string>{"POWER_STATE_SUSPEND: 0"}
                                          : std::vector<std::string>{})
            << c.name;
    }
    pal::power::On();
}

// Between notifications the thread sleeps: it does not wake now and then to
// look at its stop flag. Each wake-up of a sleeping thread counts as one of
// its voluntary context switches.
TEST_F(PowerMonitor, ThreadSleepsBetweenNotifications) {
#ifdef _WIN32
    GTEST_SKIP() << "a thread's wake-ups are read from Linux's " << kTasks;
#endif
    if (!std::filesystem::is_directory(kTasks)) GTEST_SKIP() << "no " << kTasks;
    // A sanitizer starts a thread of its own with the process's second one.
    std::thread([] {}).join();
    // Taken after the throwaway thread has ended and before the monitor starts, so the difference
    // is the monitor's thread.
    const std::set<std::string> before = Tasks();
    StartListening();
    Settle();
    std::vector<std::string> started;
    for (const std::string& task : Tasks())
        if (!before.contains(task)) started.push_back(task);
    ASSERT_EQ(started.size(), 1u) << "the monitor's thread alone started";

    const long first = VoluntarySwitches(started.front());
    ASSERT_GE(first, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    const long second = VoluntarySwitches(started.front());
    // One switch is allowed, because the thread may still be on its way back to sleep when the
    // first count is taken. Polling every 100 ms would add about ten in this second.
    EXPECT_LE(second - first, 1) << "the thread woke without a notification or a stop";

    ASSERT_EQ(pal::power::Suspend(), 1);
    Settle();
    EXPECT_EQ(Reader().m_bPowerOn.load(), 0) << "asleep, it still hears a notification";
    pal::power::On();
}

// The held handle marks the monitor as started; a second start must leave it and create nothing.
TEST_F(PowerMonitor, SecondStartStartsNoSecondThread) {
    StartListening();
    const HANDLE first = Reader().m_PowerMonitor.m_hThread;
    Reader().StartPowerMonitor();
    EXPECT_EQ(Reader().m_PowerMonitor.m_hThread, first);
    EXPECT_EQ(pal::fault::CallCount(Site::CreateThread), 1u);
    EXPECT_EQ(pal::power::Registrations(), 1);
}

TEST_F(PowerMonitor, StopWhileOffKeepsItOffUntilTheNextStart) {
    StartListening();
    ASSERT_EQ(pal::power::Suspend(), 1);
    Settle();
    Reader().StopPowerMonitor();
    EXPECT_EQ(Reader().m_bPowerOn.load(), 0);

    StartListening();
    // No notification was sent since the start, so the 1 can come only from the thread itself. It
    // must set the flag before it registers, or this check could still see 0.
    EXPECT_EQ(Reader().m_bPowerOn.load(), 1)
        << "a new thread turns access on before any notification";
    pal::power::On();
}

// The thread cannot start without its stop event either; neither failure
// leaves anything held.
TEST_F(PowerMonitor, ThreadCreationFailureIsLoggedAndTheNextStartTriesAgain) {
    for (Site site : {Site::CreateThread, Site::EventCreation}) {
        pal::fault::Reset();
        m_log.Clear();
        // The reader's done event was created with the fixture, so the first event creation from
        // here on is the stop event.
        pal::fault::FailNth(site, 1);
        Reader().StartPowerMonitor();
        EXPECT_EQ(Reader().m_PowerMonitor.m_hThread, nullptr);
        EXPECT_EQ(Reader().m_PowerMonitor.m_hStopEvent, nullptr);
        EXPECT_EQ(m_log.Lines(),
                  std::vector<std::string>{"Faile to create the notification thread"});
        Reader().StopPowerMonitor();

        StartListening();
        // Still the one line from the failed start: the fault hits one call, and the successful
        // start logs nothing.
        EXPECT_EQ(m_log.Lines().size(), 1u);
        Reader().StopPowerMonitor();
    }
}

// A stop wakes the thread through its stop event, whatever the thread is
// doing: still starting, asleep on its queue, or acting on a notification
// (held here inside its log line until a moment after the stop began). The
// stop returns once the thread has seen it, and the event is closed.
enum class StopMoment { Starting, Waiting, Handling };

struct StopCase {
    const char* name;
    StopMoment moment;
};

void PrintTo(const StopCase& c, std::ostream* os) {
    *os << c.name;
}

// Adds the parameter alone; set-up, clean-up and helpers come from the base fixture.
class PowerMonitorStop : public PowerMonitor, public testing::WithParamInterface<StopCase> {};

// Far beyond the few milliseconds a stop takes: a liveness bound, not a measure.
constexpr auto kStopBound = std::chrono::milliseconds(1000);

TEST_P(PowerMonitorStop, ReturnsOnceTheThreadHasSeenItAndClosesTheEvent) {
    const StopCase& c = GetParam();
    std::promise<void> entered;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> held{false};
    if (c.moment == StopMoment::Handling) {
        pal::debug::SetSink([&](const std::u16string& text) {
            // The exchange lets just the first suspend line through to the block. A second one
            // would set the promise again, which throws.
            if (text.find(u"POWER_STATE_SUSPEND") == std::u16string::npos || held.exchange(true))
                return;
            entered.set_value();
            released.wait();
        });
    }
    // Not StartListening(), which would wait for the registration and so rule out the Starting
    // case.
    Reader().StartPowerMonitor();
    // Copied now, because the stop clears the field and the old handle is needed to check that it
    // was closed.
    const HANDLE stopEvent = Reader().m_PowerMonitor.m_hStopEvent;
    ASSERT_NE(stopEvent, nullptr);
    if (c.moment != StopMoment::Starting) {
        ASSERT_TRUE(pal::power::WaitForRegistrations(1, kPatience));
        Settle();
    }

    auto stopped = std::chrono::steady_clock::now();
    if (c.moment == StopMoment::Handling) {
        ASSERT_EQ(pal::power::Suspend(), 1);
        // Once this returns, the thread is known to be inside the sink, so the stop meets it in
        // the middle of a notification.
        entered.get_future().wait();
        // The stop needs a thread of its own: it blocks until the monitor is released, and that
        // release comes from this one.
        std::thread stopper([&] {
            Reader().StopPowerMonitor();
            stopped = std::chrono::steady_clock::now();
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // The time runs from the release, not from the start of the stop, so the 50 ms of
        // deliberate holding do not count.
        const auto freed = std::chrono::steady_clock::now();
        release.set_value();
        stopper.join();
        EXPECT_LT(stopped - freed, kStopBound);
        pal::debug::SetSink({});
    } else {
        Reader().StopPowerMonitor();
        EXPECT_LT(std::chrono::steady_clock::now() - stopped, kStopBound);
    }

    EXPECT_EQ(Reader().m_PowerMonitor.m_hThread, nullptr);
    EXPECT_EQ(pal::power::Registrations(), 0) << "the thread had not finished";
    EXPECT_EQ(Reader().m_PowerMonitor.m_hStopEvent, nullptr);
    // Waiting on a closed handle fails, while an open event would give WAIT_OBJECT_0 or
    // WAIT_TIMEOUT. The zero timeout keeps the check from blocking.
    EXPECT_EQ(WaitForSingleObject(stopEvent, 0), WAIT_FAILED) << "the stop event is still open";
    pal::power::On();
}

INSTANTIATE_TEST_SUITE_P(Moments, PowerMonitorStop,
                         testing::Values(StopCase{"Starting", StopMoment::Starting},
                                         StopCase{"Waiting", StopMoment::Waiting},
                                         StopCase{"Handling", StopMoment::Handling}),
                         [](const testing::TestParamInfo<StopCase>& info) {
                             return std::string(info.param.name);
                         });

// A thread that cannot listen ends at once without setting the done event; the
// handle stays held until the stop, which then waits out its full time.
struct EarlyEndCase {
    const char* name;
    // The call that is made to fail, once, in the thread's start-up.
    Site site;
    const char* line;
};

// Test names and failure messages show the case, not its bytes.
void PrintTo(const EarlyEndCase& c, std::ostream* os) {
    *os << c.name;
}

class PowerMonitorEarlyEnd : public PowerMonitor,
                             public testing::WithParamInterface<EarlyEndCase> {};

TEST_P(PowerMonitorEarlyEnd, ThreadEndsAtOnceAndStopStillReleasesIt) {
    const EarlyEndCase& c = GetParam();
    pal::fault::FailNth(c.site, 1);
    Reader().StartPowerMonitor();
    const HANDLE thread = Reader().m_PowerMonitor.m_hThread;
    ASSERT_NE(thread, nullptr);
    // A thread's handle becomes signalled when the thread ends, so the exit code read next is
    // final and not STILL_ACTIVE.
    ASSERT_EQ(WaitForSingleObject(thread, kPatience), WAIT_OBJECT_0);
    DWORD exitCode = 0;
    EXPECT_TRUE(GetExitCodeThread(thread, &exitCode));
    EXPECT_EQ(exitCode, 1u);
    EXPECT_EQ(m_log.Lines(), std::vector<std::string>{c.line});
    EXPECT_EQ(pal::power::Registrations(), 0);
    // A zero timeout merely looks at the event: WAIT_TIMEOUT means it is valid and not set.
    EXPECT_EQ(WaitForSingleObject(Reader().m_PowerMonitor.m_hDone, 0), WAIT_TIMEOUT)
        << "the done event is not set";

    Reader().StartPowerMonitor();
    EXPECT_EQ(Reader().m_PowerMonitor.m_hThread, thread)
        << "an ended thread's handle still counts as started";
    const HANDLE stopEvent = Reader().m_PowerMonitor.m_hStopEvent;
    Reader().StopPowerMonitor();
    EXPECT_EQ(Reader().m_PowerMonitor.m_hThread, nullptr);
    EXPECT_EQ(WaitForSingleObject(stopEvent, 0), WAIT_FAILED) << "the stop event is still open";

    // The injected failure is used up, so the same reader must now start normally, adding no line
    // to the log.
    StartListening();
    EXPECT_EQ(m_log.Lines().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Failures, PowerMonitorEarlyEnd,
    testing::Values(EarlyEndCase{"Queue", Site::CreateMsgQueue, "CreateMsgQueue() Fail."},
                    EarlyEndCase{"Notifications", Site::RequestPowerNotifications,
                                 "RequestPowerNotifications() Fail."}),
    [](const testing::TestParamInfo<EarlyEndCase>& info) { return std::string(info.param.name); });

// The thread is held inside its log line past the stop's 2000 ms wait for the
// done event; the stop must still not return before the thread has ended.
TEST_F(PowerMonitor, StopOutlastsADoneWaitThatRunsOut) {
    StartListening();
    std::promise<void> entered;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> held{false};
    pal::debug::SetSink([&](const std::u16string& text) {
        if (text.find(u"POWER_STATE_SUSPEND") == std::u16string::npos || held.exchange(true))
            return;
        entered.set_value();
        released.wait();
    });
    ASSERT_EQ(pal::power::Suspend(), 1);
    entered.get_future().wait();
    std::thread releaser([&] {
        // 500 ms more than the stop's wait, so that wait runs out while the thread is still held.
        // A stop that gave up then would return with the queue still registered.
        std::this_thread::sleep_for(std::chrono::milliseconds(2500));
        release.set_value();
    });
    Reader().StopPowerMonitor();
    EXPECT_EQ(pal::power::Registrations(), 0)
        << "the thread had not finished when the stop returned";
    releaser.join();
    // The sink refers to locals of this test, so it is removed before they go, and after the
    // thread that calls it has ended.
    pal::debug::SetSink({});
    pal::power::On();
}

// Without a done event the stop's first wait returns at once; the reader
// must still outlive the thread.
TEST_F(PowerMonitor, DestructionWithoutADoneEventWaitsForTheThread) {
    // Repeated because the outcome depends on timing: one round might pass merely because the
    // thread happened to finish first.
    for (int round = 0; round < 5; ++round) {
        // Armed before the reader is built, so it hits the done event made by the constructor. The
        // stop event is a later creation and succeeds, so the monitor can still start.
        pal::fault::FailNth(Site::EventCreation, 1);
        auto reader = std::make_unique<CMP3Reader>();
        ASSERT_EQ(reader->m_PowerMonitor.m_hDone, nullptr);
        reader->StartPowerMonitor();
        ASSERT_TRUE(pal::power::WaitForRegistrations(1, kPatience));
        // Gives the thread something to handle just as its reader is destroyed.
        pal::power::Suspend();
        reader.reset();
        EXPECT_EQ(pal::power::Registrations(), 0) << "round " << round;
    }
    pal::power::On();
}

// Readers come and go while notifications keep arriving; run under the
// thread sanitizer, this shows the monitor never touches a reader that went.
TEST_F(PowerMonitor, ReadersDestroyedWhileNotificationsArrive) {
    std::atomic<bool> done{false};
    std::thread announcer([&] {
        while (!done) {
            pal::power::Suspend();
            pal::power::On();
            std::this_thread::yield();
        }
    });
    for (int round = 0; round < 20; ++round) {
        auto reader = std::make_unique<CMP3Reader>();
        reader->StartPowerMonitor();
        // Even rounds destroy a reader that is listening; odd rounds may catch its thread still
        // starting.
        if (round % 2 == 0) {
            ASSERT_TRUE(pal::power::WaitForRegistrations(1, kPatience));
        }
        reader.reset();
        // The fixture's own reader is never started here, so the count covers this round's reader
        // alone and must be back to 0.
        EXPECT_EQ(pal::power::Registrations(), 0) << "round " << round;
    }
    // Must come before the join, since the announcer loops until it sees this.
    done = true;
    announcer.join();
    pal::power::On();
}
