// The run's interruption: the first signal is the one reported, the
// descriptor wakes a poll at once, and a wait without one times out.
#include "interruption.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <csignal>
#include <thread>

namespace tavik::render {
namespace {

class InterruptionTest : public ::testing::Test {
  protected:
    void TearDown() override { ResetInterruption(); }
};

bool Readable(int descriptor) {
    pollfd ready{descriptor, POLLIN, 0};
    return poll(&ready, 1, 0) == 1;
}

TEST_F(InterruptionTest, TheFirstSignalIsTheOneReportedAndTheDescriptorStaysReadable) {
    ResetInterruption();
    EXPECT_FALSE(Interrupted());
    EXPECT_FALSE(Readable(InterruptionDescriptor()));
    EXPECT_FALSE(WaitForInterruption(10));
    Interrupt(SIGTERM);
    Interrupt(SIGINT);
    EXPECT_EQ(InterruptingSignal(), SIGTERM);
    EXPECT_TRUE(Readable(InterruptionDescriptor()));
    EXPECT_TRUE(Readable(InterruptionDescriptor()));
    EXPECT_TRUE(WaitForInterruption(-1));
    ResetInterruption();
    EXPECT_FALSE(Interrupted());
    EXPECT_FALSE(Readable(InterruptionDescriptor()));
}

TEST_F(InterruptionTest, ASignalWhileCaughtWakesAWaitOnAnotherThread) {
    ResetInterruption();
    const InterruptionCatcher catcher;
    std::thread waiter([] { EXPECT_TRUE(WaitForInterruption(-1)); });
    raise(SIGHUP);
    waiter.join();
    EXPECT_EQ(InterruptingSignal(), SIGHUP);
}

}  // namespace
}  // namespace tavik::render
