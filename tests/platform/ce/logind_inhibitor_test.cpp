// When the layer lets go of logind's delay inhibitor at a suspend: once the
// registrants have acted on it and no call of the file library is in
// progress, at the latest at the delay limit logind's manager gives.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <windows.h>
#include <msgqueue.h>
#include <pm.h>

#include <lodrel_calls.h>

#include "held_file_call.h"
#include "logind_stand_in.h"
#include "pal/power_manager.h"
#include "power_registrant.h"

using tavik::test::HeldFileCall;
using tavik::test::Inhibitor;
using tavik::test::LogindStandIn;
using tavik::test::Next;
using tavik::test::Registrant;

namespace {

// Long enough never to run out in a passing test; a fault fails instead of hanging.
constexpr DWORD kPatience = 10000;
const Inhibitor kOurInhibitor{"sleep", "tavik", "stop file access before suspend", "delay"};

// The next notification's flags, once it has come.
std::optional<DWORD> AwaitFlags(HANDLE queue) {
    if (WaitForSingleObject(queue, kPatience) != WAIT_OBJECT_0) return std::nullopt;
    const auto n = Next(queue);
    return n ? std::optional<DWORD>(n->flags) : std::nullopt;
}

// The inhibitor stays while the registrant acts on the suspend (until it
// waits on its queue again) and while a call of the file library is in
// progress; it goes once both are over, and at logind's delay limit when the
// call never ends.
struct ReleaseCase {
    const char* name;
    bool callHeld;
    bool callEnds;
    std::uint64_t delayMicroseconds;
    DWORD releaseWithinMs;  // a liveness bound, far beyond the moment expected
};

void PrintTo(const ReleaseCase& c, std::ostream* os) {
    *os << c.name;
}

class InhibitorRelease : public testing::TestWithParam<ReleaseCase> {
  protected:
    void SetUp() override {
        const std::string missing = LogindStandIn::MissingParts();
        if (!missing.empty()) GTEST_SKIP() << missing;
        ASSERT_EQ(pal::power::Registrations(), 0);
    }
};

TEST_P(InhibitorRelease, WaitsForTheSuspendToBeActedOnAndForFileAccessToStop) {
    const ReleaseCase& c = GetParam();
    LogindStandIn logind;
    ASSERT_EQ(logind.Error(), "");
    ASSERT_TRUE(logind.SetInhibitDelay(c.delayMicroseconds)) << logind.Error();
    std::optional<HeldFileCall> call;
    if (c.callHeld) call.emplace();
    Registrant registrant(PBT_TRANSITION);
    ASSERT_EQ(logind.Inhibitors(), std::vector<Inhibitor>{kOurInhibitor});

    ASSERT_TRUE(logind.PrepareForSleep(true)) << logind.Error();
    ASSERT_EQ(AwaitFlags(registrant.Queue()), std::optional<DWORD>(POWER_STATE_SUSPEND));
    Sleep(300);
    EXPECT_EQ(logind.Inhibitors().size(), 1u) << "let go while the suspend was acted on";
    // Done with it, the registrant waits on its queue again.
    EXPECT_EQ(WaitForSingleObject(registrant.Queue(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
    if (c.callHeld && c.callEnds) {
        Sleep(300);
        EXPECT_EQ(logind.Inhibitors().size(), 1u) << "let go while a file call was in progress";
        call->Release();
    }
    EXPECT_TRUE(logind.WaitForInhibitors(0, c.releaseWithinMs)) << logind.Error();
    EXPECT_EQ(LodrelCallsInProgress(), c.callHeld && !c.callEnds ? 1 : 0);
    call.reset();

    ASSERT_TRUE(logind.PrepareForSleep(false)) << logind.Error();
    EXPECT_EQ(AwaitFlags(registrant.Queue()), std::optional<DWORD>(POWER_STATE_ON));
    EXPECT_TRUE(logind.WaitForInhibitors(1, kPatience));
}

INSTANTIATE_TEST_SUITE_P(
    FileAccess, InhibitorRelease,
    testing::Values(ReleaseCase{"NoFileCall", false, false, 60'000'000, kPatience},
                    ReleaseCase{"FileCallThatEnds", true, true, 60'000'000, kPatience},
                    // Released at the one second logind allows, before its default five.
                    ReleaseCase{"FileCallThatNeverEnds", true, false, 1'000'000, 4000}),
    [](const testing::TestParamInfo<ReleaseCase>& info) { return std::string(info.param.name); });

}  // namespace
