// The filter streaming while logind, on a private system bus, announces a
// suspend and a resume: file access stops before the machine sleeps, and the
// delay inhibitor that lets it is released only once the monitor has heard.
#include <gtest/gtest.h>

#include "logind_stand_in.h"
#include "pal/power_manager.h"
#include "system_power_check.h"

namespace tavik::test {
namespace {

const Inhibitor kOurInhibitor{"sleep", "tavik", "stop file access before suspend", "delay"};

TEST(LogindStreamingTest, SuspendStopsFileAccessAndResumeRestoresIt) {
    const std::string missing = LogindStandIn::MissingParts();
    if (!missing.empty()) GTEST_SKIP() << missing;
    LogindStandIn logind;
    ASSERT_EQ(logind.Error(), "");
    ClearSettings();
    StreamingThroughSuspend streaming;
    ASSERT_NO_FATAL_FAILURE(streaming.Start());
    // The monitor's request returns with the inhibitor taken.
    ASSERT_TRUE(logind.WaitForInhibitors(1, kPatience));
    EXPECT_EQ(logind.Inhibitors(), std::vector<Inhibitor>{kOurInhibitor});

    ASSERT_TRUE(logind.PrepareForSleep(true)) << logind.Error();
    ASSERT_TRUE(logind.WaitForInhibitors(0, kPatience));
    // Released only once the monitor's queue was read.
    EXPECT_TRUE(pal::power::WaitUntilRead(0));
    streaming.ExpectFileAccessRefused();

    ASSERT_TRUE(logind.PrepareForSleep(false)) << logind.Error();
    streaming.ExpectFileAccessRestored();
    EXPECT_TRUE(logind.WaitForInhibitors(1, kPatience)) << "taken again after the resume";
    EXPECT_EQ(logind.Error(), "");
}

}  // namespace
}  // namespace tavik::test
