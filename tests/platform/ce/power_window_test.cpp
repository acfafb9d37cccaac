// The power manager following the system's suspend and resume broadcasts on
// Windows: the layer's message-only window, there while a request is active,
// turns each WM_POWERBROADCAST into its notification.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <optional>
#include <string>

#include <windows.h>
#include <msgqueue.h>
#include <pm.h>
#include <widetext.h>

#include <lodrel_calls.h>

#include "held_file_call.h"
#include "pal/power_manager.h"
#include "power_registrant.h"
#include "power_window.h"

using tavik::test::HeldFileCall;
using tavik::test::Next;
using tavik::test::Registrant;

namespace {

constexpr const WCHAR* kPowerSource = W("TAVIK_POWER_SOURCE");

HWND PowerWindow() {
    return tavik::test::ThisProcessPowerWindow();
}

// The test programs run with announcements only; these tests want the system's.
class PowerBroadcasts : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(pal::power::Registrations(), 0);
        SetEnvironmentVariableW(kPowerSource, nullptr);
    }
    void TearDown() override { SetEnvironmentVariableW(kPowerSource, W("none")); }
};

}  // namespace

TEST_F(PowerBroadcasts, EachBroadcastBecomesItsNotification) {
    Registrant registrant(PBT_TRANSITION | PBT_RESUME);
    const HWND window = PowerWindow();
    ASSERT_NE(window, nullptr);
    struct Case {
        WPARAM event;
        std::optional<DWORD> flags;  // none: no notification
        std::basic_string<WCHAR> state;
    };
    const Case cases[] = {
        {PBT_APMSUSPEND, POWER_STATE_SUSPEND, W("suspend")},
        {PBT_APMRESUMEAUTOMATIC, POWER_STATE_ON, W("on")},
        {PBT_APMSUSPEND, POWER_STATE_SUSPEND, W("suspend")},
        {PBT_APMRESUMESUSPEND, POWER_STATE_ON, W("on")},
        {PBT_APMPOWERSTATUSCHANGE, std::nullopt, W("")},
    };
    for (const Case& c : cases) {
        // Answered once the notification is in the queue.
        EXPECT_EQ(SendMessageW(window, WM_POWERBROADCAST, c.event, 0), TRUE) << c.event;
        const auto n = Next(registrant.Queue());
        ASSERT_EQ(n.has_value(), c.flags.has_value()) << c.event;
        if (!n) continue;
        EXPECT_EQ(n->message, PBT_TRANSITION) << c.event;
        EXPECT_EQ(n->flags, *c.flags) << c.event;
        EXPECT_EQ(n->name, c.state) << c.event;
        EXPECT_FALSE(Next(registrant.Queue()).has_value()) << "one message per broadcast";
    }
}

TEST_F(PowerBroadcasts, TheWindowIsThereWhileAnyRequestIsActive) {
    EXPECT_EQ(PowerWindow(), nullptr);
    std::optional<Registrant> first(PBT_TRANSITION);
    const HWND window = PowerWindow();
    EXPECT_NE(window, nullptr);
    std::optional<Registrant> second(PBT_TRANSITION);
    first.reset();
    EXPECT_EQ(PowerWindow(), window) << "one window for the process, kept while a request is left";
    second.reset();
    EXPECT_EQ(PowerWindow(), nullptr);

    SetEnvironmentVariableW(kPowerSource, W("none"));
    Registrant announcedOnly(PBT_TRANSITION);
    EXPECT_EQ(PowerWindow(), nullptr);
}

// The answer to the suspend waits while a call of the file library is in
// progress, and comes at the latest when the system's time for it (about two
// seconds) has run out.
TEST_F(PowerBroadcasts, SuspendIsAnsweredOnceFileAccessHasStopped) {
    for (const bool callEnds : {true, false}) {
        std::optional<HeldFileCall> call(std::in_place);
        Registrant registrant(PBT_TRANSITION);
        const HWND window = PowerWindow();
        ASSERT_NE(window, nullptr);
        const auto sent = std::chrono::steady_clock::now();
        std::future<LRESULT> answer = std::async(std::launch::async, [window] {
            return SendMessageW(window, WM_POWERBROADCAST, PBT_APMSUSPEND, 0);
        });
        ASSERT_EQ(WaitForSingleObject(registrant.Queue(), 10000), WAIT_OBJECT_0);
        ASSERT_EQ(Next(registrant.Queue()).value().flags, POWER_STATE_SUSPEND);
        if (callEnds) {
            EXPECT_EQ(answer.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout)
                << "answered while a file call was in progress";
            call->Release();
        }
        ASSERT_EQ(answer.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        EXPECT_EQ(answer.get(), TRUE);
        if (!callEnds) {
            EXPECT_LT(std::chrono::steady_clock::now() - sent, std::chrono::seconds(6))
                << "answered only past the system's limit";
            EXPECT_EQ(LodrelCallsInProgress(), 1);
        }
        call.reset();
        EXPECT_EQ(SendMessageW(window, WM_POWERBROADCAST, PBT_APMRESUMEAUTOMATIC, 0), TRUE);
    }
}
