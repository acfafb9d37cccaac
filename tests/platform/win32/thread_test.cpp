/*
 * Checks what a Win32 thread handle, its exit code, its id and its priority report before, during
 * and after the routine runs. Tests pass a lambda that captures locals by reference to
 * StartThread, hold the thread on an event or in suspension while they look at it, then release
 * it. They wait for the thread's end, or for an event it sets, before reading what it wrote, and
 * that wait makes the plain locals readable. Tests that change the priority of the calling thread
 * put it back to normal, because later tests run on the same thread.
 */
#include <gtest/gtest.h>

#include <thread>

#include <windows.h>

#include "layer_thread.h"
#include "pal/fault.h"

namespace {

using tavik::test::StartThread;
using tavik::test::ThreadBody;

// Bounds waits that should succeed, so a thread that never finishes fails the test instead of
// hanging it.
constexpr DWORD kHangGuardMs = 10000;
// Spent in full whenever the test passes, since the wait it bounds has to time out; hence much
// shorter than the hang guard.
constexpr DWORD kMustStayBlockedMs = 50;

TEST(Thread, HandleSignalsAndExitCodeFollowTheRoutine) {
    // Manual reset and unset at first, so the routine is released whether it reaches its wait
    // before or after SetEvent.
    HANDLE go = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // WAIT_OBJECT_0 is 0, so a normal release gives 0 + 42 = 42. A failed wait, 0xFFFFFFFF, would
    // wrap round to 41 and fail the exit code check.
    ThreadBody body = [&]() -> DWORD { return WaitForSingleObject(go, INFINITE) + 42; };
    HANDLE thread = StartThread(body);
    ASSERT_NE(thread, nullptr);

    DWORD exitCode = 0;
    // A zero timeout polls without blocking. The routine cannot have returned yet, because go is
    // still unset.
    EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_TIMEOUT);
    ASSERT_TRUE(GetExitCodeThread(thread, &exitCode));
    EXPECT_EQ(exitCode, STILL_ACTIVE);

    SetEvent(go);
    ASSERT_EQ(WaitForSingleObject(thread, kHangGuardMs), WAIT_OBJECT_0);
    ASSERT_TRUE(GetExitCodeThread(thread, &exitCode));
    EXPECT_EQ(exitCode, 42u);
    EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_OBJECT_0) << "a finished thread stays signalled";
    EXPECT_TRUE(CloseHandle(thread));
    CloseHandle(go);
}

TEST(Thread, SuspendedThreadRunsOnlyAfterResume) {
    LONG ran = 0;
    ThreadBody body = [&]() -> DWORD { return static_cast<DWORD>(InterlockedIncrement(&ran)); };
    HANDLE thread = StartThread(body, CREATE_SUSPENDED);
    ASSERT_NE(thread, nullptr);
    EXPECT_EQ(WaitForSingleObject(thread, kMustStayBlockedMs), WAIT_TIMEOUT);
    // Exchanging 0 for 0 leaves the counter as it is and serves as an atomic read; the thread
    // would be writing it at this moment if the suspension did not hold.
    EXPECT_EQ(InterlockedCompareExchange(&ran, 0, 0), 0);

    // ResumeThread returns the suspend count from before the call: 1 for a thread created
    // suspended, and 0 further down, where nothing is suspended any more.
    EXPECT_EQ(ResumeThread(thread), 1u);
    ASSERT_EQ(WaitForSingleObject(thread, kHangGuardMs), WAIT_OBJECT_0);
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(ResumeThread(thread), 0u);
    CloseHandle(thread);
}

TEST(Thread, ClosedHandleLeavesTheRunningThreadItsObject) {
    HANDLE go = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    int seenPriority = 0;
    DWORD seenId = 0;
    DWORD seenExitCode = 0;
    ThreadBody body = [&]() -> DWORD {
        WaitForSingleObject(go, INFINITE);
        SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_HIGHEST);
        seenPriority = GetThreadPriority(GetCurrentThread());
        GetExitCodeThread(GetCurrentThread(), &seenExitCode);
        seenId = GetCurrentThreadId();
        // Set last, because the test has no thread handle left to wait on and reads the captured
        // values once this event is signalled.
        SetEvent(done);
        return 0;
    };
    DWORD id = 0;
    HANDLE thread = StartThread(body, 0, &id);
    ASSERT_NE(thread, nullptr);
    // Closed before go is set, so the routine is certainly unfinished when the test gives up its
    // handle.
    ASSERT_TRUE(CloseHandle(thread));
    SetEvent(go);
    ASSERT_EQ(WaitForSingleObject(done, kHangGuardMs), WAIT_OBJECT_0);
    EXPECT_EQ(seenPriority, THREAD_PRIORITY_HIGHEST);
    EXPECT_EQ(seenExitCode, STILL_ACTIVE);
    EXPECT_NE(id, 0u);
    EXPECT_EQ(seenId, id);
    EXPECT_NE(seenId, GetCurrentThreadId());
    CloseHandle(go);
    CloseHandle(done);
}

TEST(Thread, PriorityGivenThroughTheHandleIsTheThreadsOwn) {
    // The exit code carries the priority as a DWORD: THREAD_PRIORITY_LOWEST, -2, travels as
    // 0xFFFFFFFE and the cast back to int restores it.
    ThreadBody body = []() -> DWORD {
        return static_cast<DWORD>(GetThreadPriority(GetCurrentThread()));
    };
    // Suspended, so the new priority is in place before the routine reads its own.
    HANDLE thread = StartThread(body, CREATE_SUSPENDED);
    ASSERT_NE(thread, nullptr);
    EXPECT_EQ(GetThreadPriority(thread), THREAD_PRIORITY_NORMAL);
    ASSERT_TRUE(SetThreadPriority(thread, THREAD_PRIORITY_LOWEST));
    ResumeThread(thread);
    ASSERT_EQ(WaitForSingleObject(thread, kHangGuardMs), WAIT_OBJECT_0);
    DWORD exitCode = 0;
    GetExitCodeThread(thread, &exitCode);
    EXPECT_EQ(static_cast<int>(exitCode), THREAD_PRIORITY_LOWEST);
    CloseHandle(thread);
}

class PriorityValue : public testing::TestWithParam<int> {};

TEST_P(PriorityValue, IsKeptAndReadBack) {
    HANDLE self = GetCurrentThread();
    ASSERT_TRUE(SetThreadPriority(self, GetParam()));
    EXPECT_EQ(GetThreadPriority(self), GetParam());
    SetThreadPriority(self, THREAD_PRIORITY_NORMAL);
}

INSTANTIATE_TEST_SUITE_P(Thread, PriorityValue,
                         testing::Values(THREAD_PRIORITY_IDLE, THREAD_PRIORITY_LOWEST,
                                         THREAD_PRIORITY_BELOW_NORMAL, THREAD_PRIORITY_NORMAL,
                                         THREAD_PRIORITY_ABOVE_NORMAL, THREAD_PRIORITY_HIGHEST,
                                         THREAD_PRIORITY_TIME_CRITICAL));

class BadPriorityValue : public testing::TestWithParam<int> {};

TEST_P(BadPriorityValue, IsRefusedAndLeavesThePriority) {
    HANDLE self = GetCurrentThread();
    // A level other than the default, so a refused call that reset the priority to normal would be
    // noticed.
    ASSERT_TRUE(SetThreadPriority(self, THREAD_PRIORITY_BELOW_NORMAL));
    SetLastError(0);
    EXPECT_FALSE(SetThreadPriority(self, GetParam()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(GetThreadPriority(self), THREAD_PRIORITY_BELOW_NORMAL);
    SetThreadPriority(self, THREAD_PRIORITY_NORMAL);
}

// Neighbours of the accepted levels: 3 and -3 lie just past HIGHEST (2) and LOWEST (-2), while 14,
// 16 and -16 border TIME_CRITICAL (15) and IDLE (-15). The last value is what GetThreadPriority
// returns on failure, so accepting it would make a good read look like an error.
INSTANTIATE_TEST_SUITE_P(Thread, BadPriorityValue,
                         testing::Values(3, -3, 14, 16, -16, THREAD_PRIORITY_ERROR_RETURN));

TEST(Thread, ThreadsTheLayerDidNotStartHaveTheirOwnObjects) {
    // Raised first, so a foreign thread that shared or inherited this priority would not report
    // normal.
    ASSERT_TRUE(SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_ABOVE_NORMAL));
    const DWORD mainId = GetCurrentThreadId();
    int foreignDefault = 0;
    int foreignAfter = 0;
    DWORD foreignId = 0;
    DWORD foreignIdAgain = 0;
    std::thread foreign([&] {
        foreignDefault = GetThreadPriority(GetCurrentThread());
        SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_IDLE);
        foreignAfter = GetThreadPriority(GetCurrentThread());
        foreignId = GetCurrentThreadId();
        foreignIdAgain = GetCurrentThreadId();
    });
    foreign.join();
    EXPECT_EQ(foreignDefault, THREAD_PRIORITY_NORMAL);
    EXPECT_EQ(foreignAfter, THREAD_PRIORITY_IDLE);
    EXPECT_EQ(GetThreadPriority(GetCurrentThread()), THREAD_PRIORITY_ABOVE_NORMAL);
    EXPECT_NE(foreignId, 0u);
    EXPECT_EQ(foreignId, foreignIdAgain);
    EXPECT_NE(foreignId, mainId);
    EXPECT_EQ(GetCurrentThreadId(), mainId);
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_NORMAL);
}

TEST(Thread, InjectedFailureCreatesNothing) {
    LONG ran = 0;
    ThreadBody body = [&]() -> DWORD { return static_cast<DWORD>(InterlockedIncrement(&ran)); };
    pal::fault::Reset();
    // The first creation fails and the next goes through. Both calls use the same routine, so ran
    // shows whether the failed one started it.
    pal::fault::FailNth(pal::fault::Site::CreateThread, 1);
    SetLastError(0);
    EXPECT_EQ(StartThread(body), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
    HANDLE thread = StartThread(body);
    EXPECT_EQ(pal::fault::CallCount(pal::fault::Site::CreateThread), 2u);
    // Done ahead of the assertions that can leave the test early, so no fault setting carries over
    // into a later test.
    pal::fault::Reset();
    ASSERT_NE(thread, nullptr);
    ASSERT_EQ(WaitForSingleObject(thread, kHangGuardMs), WAIT_OBJECT_0);
    EXPECT_EQ(ran, 1) << "the failed call must not have started its routine";
    CloseHandle(thread);
}

TEST(Thread, CallsOnOtherObjectsFailWithInvalidHandle) {
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    DWORD exitCode = 0;
    SetLastError(0);
    EXPECT_FALSE(GetExitCodeThread(event, &exitCode));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_FALSE(SetThreadPriority(event, THREAD_PRIORITY_NORMAL));
    EXPECT_EQ(GetThreadPriority(event), THREAD_PRIORITY_ERROR_RETURN);
    EXPECT_EQ(ResumeThread(event), static_cast<DWORD>(-1));
    CloseHandle(event);

    // The reverse mix-up: a thread handle passed to an event call.
    ThreadBody body = []() -> DWORD { return 0; };
    HANDLE thread = StartThread(body);
    ASSERT_NE(thread, nullptr);
    SetLastError(0);
    EXPECT_FALSE(SetEvent(thread));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    WaitForSingleObject(thread, kHangGuardMs);
    CloseHandle(thread);
}

}  // namespace
