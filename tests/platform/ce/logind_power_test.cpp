// The power manager following logind on a private system bus: its
// PrepareForSleep signal in the registered queues, the delay inhibitor it
// holds while requests are active, and what it says when a part is missing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <windows.h>
#include <msgqueue.h>
#include <pm.h>
#include <widetext.h>

#include "log_capture.h"
#include "logind_stand_in.h"
#include "pal/power_manager.h"
#include "power_registrant.h"

using tavik::test::Inhibitor;
using tavik::test::LogCapture;
using tavik::test::LogindStandIn;
using tavik::test::Next;
using tavik::test::Registrant;
using tavik::test::ScopedVariable;
using Lines = std::vector<std::string>;

namespace {

// Long enough never to run out in a passing test; a fault fails instead of hanging.
constexpr DWORD kPatience = 10000;
const Inhibitor kOurInhibitor{"sleep", "tavik", "stop file access before suspend", "delay"};

class LogindPowerTest : public testing::Test {
  protected:
    void SetUp() override {
        const std::string missing = LogindStandIn::MissingParts();
        if (!missing.empty()) GTEST_SKIP() << missing;
        ASSERT_EQ(pal::power::Registrations(), 0);
    }
};

// The next notification, once it has come.
std::optional<tavik::test::Notification> Await(HANDLE queue) {
    if (WaitForSingleObject(queue, kPatience) != WAIT_OBJECT_0) return std::nullopt;
    return Next(queue);
}

}  // namespace

TEST_F(LogindPowerTest, PrepareForSleepReachesEveryQueueThatAskedForTransitions) {
    LogindStandIn logind;
    ASSERT_EQ(logind.Error(), "");
    LogCapture log;
    Registrant transitions(PBT_TRANSITION);
    Registrant both(PBT_TRANSITION | PBT_RESUME);
    Registrant resumeOnly(PBT_RESUME);

    struct Step {
        bool sleeping;
        DWORD flags;
        std::basic_string<WCHAR> state;
    };
    const Step steps[] = {{true, POWER_STATE_SUSPEND, W("suspend")},
                          {false, POWER_STATE_ON, W("on")}};
    for (const Step& step : steps) {
        ASSERT_TRUE(logind.PrepareForSleep(step.sleeping)) << logind.Error();
        for (HANDLE queue : {transitions.Queue(), both.Queue()}) {
            const auto n = Await(queue);
            ASSERT_TRUE(n.has_value()) << step.sleeping;
            EXPECT_EQ(n->message, PBT_TRANSITION) << step.sleeping;
            EXPECT_EQ(n->flags, step.flags) << step.sleeping;
            EXPECT_EQ(n->name, step.state) << step.sleeping;
            EXPECT_FALSE(Next(queue).has_value()) << "one message per signal";
        }
    }
    EXPECT_FALSE(Next(resumeOnly.Queue()).has_value());
    EXPECT_EQ(log.Lines(), Lines{}) << "nothing is missing";
}

TEST_F(LogindPowerTest, OneDelayInhibitorIsHeldWhileAnyRequestIsActive) {
    LogindStandIn logind;
    ASSERT_EQ(logind.Error(), "");
    EXPECT_EQ(logind.Inhibitors(), std::vector<Inhibitor>{});
    std::optional<Registrant> first(PBT_TRANSITION);
    // The request returns with the inhibitor taken.
    EXPECT_EQ(logind.Inhibitors(), std::vector<Inhibitor>{kOurInhibitor});
    std::optional<Registrant> second(PBT_TRANSITION | PBT_RESUME);
    first.reset();
    EXPECT_EQ(logind.Inhibitors(), std::vector<Inhibitor>{kOurInhibitor})
        << "one inhibitor for the process, kept while a request is left";
    second.reset();
    EXPECT_TRUE(logind.WaitForInhibitors(0, kPatience)) << "released with the last request";
    EXPECT_EQ(logind.Error(), "");
}

// The inhibitor goes once the suspend is in the queue and comes back with
// the resume; whether the queue is read at once or not at all, logind is not
// kept waiting past the moment the queues have to read it.
TEST_F(LogindPowerTest, InhibitorIsReleasedAfterTheSuspendIsQueuedAndTakenAgainAfterResume) {
    for (const bool readAtOnce : {true, false}) {
        LogindStandIn logind;
        ASSERT_EQ(logind.Error(), "");
        Registrant registrant(PBT_TRANSITION);
        ASSERT_EQ(logind.Inhibitors(), std::vector<Inhibitor>{kOurInhibitor});

        ASSERT_TRUE(logind.PrepareForSleep(true)) << logind.Error();
        if (readAtOnce) {
            const auto n = Await(registrant.Queue());
            ASSERT_TRUE(n.has_value());
            EXPECT_EQ(n->flags, POWER_STATE_SUSPEND);
        }
        EXPECT_TRUE(logind.WaitForInhibitors(0, kPatience)) << readAtOnce;
        if (!readAtOnce) {
            // Queued before the release, and still there for a late reader.
            EXPECT_EQ(WaitForSingleObject(registrant.Queue(), 0), WAIT_OBJECT_0);
            EXPECT_EQ(Next(registrant.Queue()).value().flags, POWER_STATE_SUSPEND);
        }

        ASSERT_TRUE(logind.PrepareForSleep(false)) << logind.Error();
        EXPECT_EQ(Await(registrant.Queue()).value().flags, POWER_STATE_ON) << readAtOnce;
        EXPECT_TRUE(logind.WaitForInhibitors(1, kPatience)) << readAtOnce;
        EXPECT_EQ(logind.Inhibitors(), std::vector<Inhibitor>{kOurInhibitor}) << readAtOnce;
    }
}

// Each missing part is said in one line; the announcements go on arriving.
TEST_F(LogindPowerTest, AMissingPartIsSaidInOneLineAndAnnouncementsStillArrive) {
    struct Case {
        const char* name;
        std::optional<LogindStandIn::Logind> logind;  // none: no bus at all
        std::string line;
    };
    const Case cases[] = {
        {"no bus", std::nullopt,
         "tavik_pal: power notifications: no system bus (No such file or directory)"},
        {"no logind", LogindStandIn::Logind::Absent,
         "tavik_pal: power notifications: no logind on the system bus "
         "(org.freedesktop.DBus.Error.ServiceUnknown)"},
        {"refused", LogindStandIn::Logind::Refusing,
         "tavik_pal: power notifications: logind refused the sleep inhibitor "
         "(org.freedesktop.DBus.Error.AccessDenied)"},
    };
    for (const Case& c : cases) {
        std::optional<LogindStandIn> standIn;
        std::optional<ScopedVariable> noBus;
        std::optional<ScopedVariable> systemSource;
        if (c.logind) {
            standIn.emplace(*c.logind);
            ASSERT_EQ(standIn->Error(), "") << c.name;
        } else {
            noBus.emplace("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/tavik/system_bus");
            systemSource.emplace("TAVIK_POWER_SOURCE", std::nullopt);
        }
        LogCapture log;
        Registrant registrant(PBT_TRANSITION);
        ASSERT_NE(registrant.Notifications(), nullptr) << c.name;
        EXPECT_EQ(log.Lines(), Lines{c.line}) << c.name;

        EXPECT_EQ(pal::power::Suspend(), 1) << c.name;
        EXPECT_EQ(Next(registrant.Queue()).value().flags, POWER_STATE_SUSPEND) << c.name;
        EXPECT_EQ(pal::power::On(), 1) << c.name;
        EXPECT_EQ(Next(registrant.Queue()).value().flags, POWER_STATE_ON) << c.name;
        if (standIn) {
            EXPECT_EQ(standIn->Inhibitors(), std::vector<Inhibitor>{}) << c.name;
        }
    }
}

// A logind that refuses the inhibitor still has its signals followed.
TEST_F(LogindPowerTest, SignalsAreFollowedWithoutAnInhibitor) {
    LogindStandIn logind(LogindStandIn::Logind::Refusing);
    ASSERT_EQ(logind.Error(), "");
    Registrant registrant(PBT_TRANSITION);
    ASSERT_TRUE(logind.PrepareForSleep(true)) << logind.Error();
    EXPECT_EQ(Await(registrant.Queue()).value().flags, POWER_STATE_SUSPEND);
    ASSERT_TRUE(logind.PrepareForSleep(false)) << logind.Error();
    EXPECT_EQ(Await(registrant.Queue()).value().flags, POWER_STATE_ON);
}

// A following layer would hold the inhibitor by the time the request returns.
TEST_F(LogindPowerTest, NoneInTheEnvironmentLeavesTheSystemOut) {
    LogindStandIn logind;
    ASSERT_EQ(logind.Error(), "");
    ScopedVariable none("TAVIK_POWER_SOURCE", "none");
    LogCapture log;
    Registrant registrant(PBT_TRANSITION);
    ASSERT_NE(registrant.Notifications(), nullptr);
    EXPECT_EQ(logind.Inhibitors(), std::vector<Inhibitor>{});
    EXPECT_EQ(pal::power::Suspend(), 1);
    EXPECT_EQ(pal::power::On(), 1);
    EXPECT_EQ(log.Lines(), Lines{});
}
