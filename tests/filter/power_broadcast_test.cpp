// The filter streaming while Windows suspends and resumes: the power
// broadcasts sent to the layer's window stop file access and bring it back.
#include <gtest/gtest.h>

#include <windows.h>

#include <widetext.h>

#include "power_window.h"
#include "system_power_check.h"

namespace tavik::test {
namespace {

constexpr const WCHAR* kPowerSource = W("TAVIK_POWER_SOURCE");

// Answered once the notification is in the monitor's queue.
LRESULT Broadcast(WPARAM event) {
    // The monitor's request returns with the window there.
    const HWND window = WaitForThisProcessPowerWindow(kPatience);
    return window ? SendMessageW(window, WM_POWERBROADCAST, event, 0) : FALSE;
}

TEST(PowerBroadcastStreamingTest, SuspendStopsFileAccessAndResumeRestoresIt) {
    SetEnvironmentVariableW(kPowerSource, nullptr);
    ClearSettings();
    {
        StreamingThroughSuspend streaming;
        ASSERT_NO_FATAL_FAILURE(streaming.Start());
        ASSERT_EQ(Broadcast(PBT_APMSUSPEND), TRUE);
        streaming.ExpectFileAccessRefused();
        ASSERT_EQ(Broadcast(PBT_APMRESUMEAUTOMATIC), TRUE);
        streaming.ExpectFileAccessRestored();
    }
    SetEnvironmentVariableW(kPowerSource, W("none"));
}

}  // namespace
}  // namespace tavik::test
