/*
 * Checks events, critical sections, interlocked operations and the tick clock through their Win32
 * calls. Tests on a single thread poll with short or zero timeouts, and those that need contention
 * run bodies on threads from StartThread and wait for the thread handles. A test reads what a
 * thread wrote once the wait shows that the thread has ended, or after an interlocked update. The
 * event creation test also arms a fault site and has to reset it, because that state outlives the
 * test.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include <windows.h>
#include <widetext.h>

#include "layer_thread.h"
#include "pal/fault.h"

namespace {

using tavik::test::StartThread;
using tavik::test::ThreadBody;

// Long enough never to expire on a loaded machine; only guards against hangs.
constexpr DWORD kHangGuardMs = 10000;
// How long a waiter is given to pass a gate it must not pass.
constexpr DWORD kMustStayBlockedMs = 50;

struct EventStateCase {
    const char* name;
    BOOL manualReset;
    BOOL initialState;
    DWORD firstWait;
    DWORD secondWait;
};

// GoogleTest finds this overload by the argument's type and prints the case's name instead of its
// raw bytes.
void PrintTo(const EventStateCase& c, std::ostream* os) {
    *os << c.name;
}

class EventState : public testing::TestWithParam<EventStateCase> {};

TEST_P(EventState, WaitsConsumeOnlyAutoResetSignals) {
    const EventStateCase& c = GetParam();
    HANDLE event = CreateEventW(nullptr, c.manualReset, c.initialState, nullptr);
    ASSERT_NE(event, nullptr);
    // A timeout of 0 polls, so the pair of waits shows whether the first used up the signal: a set
    // auto-reset event gives WAIT_OBJECT_0 and then WAIT_TIMEOUT, a set manual-reset event gives
    // WAIT_OBJECT_0 twice.
    EXPECT_EQ(WaitForSingleObject(event, 0), c.firstWait);
    EXPECT_EQ(WaitForSingleObject(event, 0), c.secondWait);
    ASSERT_TRUE(SetEvent(event));
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
    // The wait before has already cleared an auto-reset event, so for it this shows that resetting
    // an unsignalled event succeeds. A manual-reset event needs the call before the next wait can
    // time out.
    ASSERT_TRUE(ResetEvent(event));
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
    EXPECT_TRUE(CloseHandle(event));
}

INSTANTIATE_TEST_SUITE_P(
    Event, EventState,
    testing::Values(EventStateCase{"AutoSet", FALSE, TRUE, WAIT_OBJECT_0, WAIT_TIMEOUT},
                    EventStateCase{"ManualSet", TRUE, TRUE, WAIT_OBJECT_0, WAIT_OBJECT_0},
                    EventStateCase{"AutoClear", FALSE, FALSE, WAIT_TIMEOUT, WAIT_TIMEOUT},
                    EventStateCase{"ManualClear", TRUE, FALSE, WAIT_TIMEOUT, WAIT_TIMEOUT}),
    [](const testing::TestParamInfo<EventStateCase>& info) { return info.param.name; });

// Waiter threads blocked on one event; each counts itself when it passes.
class EventWaiters : public testing::Test {
  protected:
    static constexpr int kWaiters = 4;

    void StartWaiters(BOOL manualReset) {
        // Created unsignalled, so the threads block until a test sets it.
        m_event = CreateEventW(nullptr, manualReset, FALSE, nullptr);
        ASSERT_NE(m_event, nullptr);
        for (int i = 0; i < kWaiters; ++i) {
            HANDLE thread = StartThread(m_body);
            ASSERT_NE(thread, nullptr);
            m_threads.push_back(thread);
        }
    }

    void TearDown() override {
        // Let any waiter still blocked go before the fixture disappears.
        if (m_event != nullptr) {
            // An auto-reset event lets one thread go per SetEvent, hence one set and one wait for
            // each thread left. The threads have to end here because their body uses the fixture's
            // members.
            while (!m_threads.empty()) {
                SetEvent(m_event);
                const DWORD done = WaitForMultipleObjects(static_cast<DWORD>(m_threads.size()),
                                                          m_threads.data(), FALSE, kHangGuardMs);
                // The subtraction is unsigned, so this one comparison rejects WAIT_TIMEOUT and
                // WAIT_FAILED along with an index out of range.
                ASSERT_LT(done - WAIT_OBJECT_0, m_threads.size());
                CloseHandle(m_threads[done - WAIT_OBJECT_0]);
                // A finished thread stays signalled. Left in the list, it would satisfy the next
                // wait at once.
                m_threads.erase(m_threads.begin() + (done - WAIT_OBJECT_0));
            }
            CloseHandle(m_event);
        }
    }

    HANDLE m_event = nullptr;
    std::vector<HANDLE> m_threads;
    // Raised by the waiters with InterlockedIncrement, since several may pass at the same time.
    LONG m_passed = 0;
    // A return value of 1 marks a failed wait, which a test can tell from a normal release by the
    // exit code.
    ThreadBody m_body = [this]() -> DWORD {
        if (WaitForSingleObject(m_event, INFINITE) != WAIT_OBJECT_0) return 1;
        InterlockedIncrement(&m_passed);
        return 0;
    };
};

TEST_F(EventWaiters, AutoResetReleasesExactlyOneWaiterPerSet) {
    StartWaiters(FALSE);
    for (int round = 1; round <= kWaiters; ++round) {
        ASSERT_TRUE(SetEvent(m_event));
        const DWORD done = WaitForMultipleObjects(static_cast<DWORD>(m_threads.size()),
                                                  m_threads.data(), FALSE, kHangGuardMs);
        ASSERT_LT(done - WAIT_OBJECT_0, m_threads.size());
        // Starts as a failure, so the check below can't pass if the exit code was never filled in.
        DWORD exitCode = 1;
        EXPECT_TRUE(GetExitCodeThread(m_threads[done - WAIT_OBJECT_0], &exitCode));
        EXPECT_EQ(exitCode, 0u);
        CloseHandle(m_threads[done - WAIT_OBJECT_0]);
        m_threads.erase(m_threads.begin() + (done - WAIT_OBJECT_0));
        // After the last round no thread is left, and WaitForMultipleObjects doesn't accept a
        // count of 0.
        if (!m_threads.empty()) {
            EXPECT_EQ(WaitForMultipleObjects(static_cast<DWORD>(m_threads.size()), m_threads.data(),
                                             FALSE, kMustStayBlockedMs),
                      WAIT_TIMEOUT)
                << "one SetEvent let a second waiter through in round " << round;
        }
        // Round 2, for example, must end with two threads passed and two still blocked.
        EXPECT_EQ(m_passed, round);
    }
}

TEST_F(EventWaiters, ManualResetReleasesEveryWaiterUntilReset) {
    StartWaiters(TRUE);
    ASSERT_TRUE(SetEvent(m_event));
    // Waits for all four threads after a single SetEvent. Their handles stay in m_threads, and
    // TearDown closes them.
    ASSERT_EQ(WaitForMultipleObjects(static_cast<DWORD>(m_threads.size()), m_threads.data(), TRUE,
                                     kHangGuardMs),
              WAIT_OBJECT_0);
    EXPECT_EQ(m_passed, kWaiters);
    // Four waiters have passed and the event is still signalled; only ResetEvent clears it.
    EXPECT_EQ(WaitForSingleObject(m_event, 0), WAIT_OBJECT_0);
    ASSERT_TRUE(ResetEvent(m_event));
    EXPECT_EQ(WaitForSingleObject(m_event, 0), WAIT_TIMEOUT);
}

TEST(Event, WaitTimesOutWhenNothingSignals) {
    HANDLE events[2] = {CreateEventW(nullptr, FALSE, FALSE, nullptr),
                        CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    ASSERT_NE(events[0], nullptr);
    ASSERT_NE(events[1], nullptr);
    EXPECT_EQ(WaitForSingleObject(events[0], 20), WAIT_TIMEOUT);
    // The same two events, one of each kind, are waited for with any and with all, as either mode
    // must honour the timeout.
    EXPECT_EQ(WaitForMultipleObjects(2, events, FALSE, 20), WAIT_TIMEOUT);
    EXPECT_EQ(WaitForMultipleObjects(2, events, TRUE, 20), WAIT_TIMEOUT);
    for (HANDLE event : events) EXPECT_TRUE(CloseHandle(event));
}

TEST(Event, RefusesNamesBadHandlesAndInjectedFailures) {
    // Clears the last error so that the code checked below must come from the call in between.
    SetLastError(0);
    // Events here can't be shared by name, and a name is refused instead of ignored.
    EXPECT_EQ(CreateEventW(nullptr, FALSE, FALSE, W("Shared")), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));

    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    ASSERT_NE(event, nullptr);
    ASSERT_TRUE(CloseHandle(event));
    SetLastError(0);
    // The handle was valid until CloseHandle, so a closed handle has to be told from an open one.
    EXPECT_FALSE(SetEvent(event));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_FALSE(ResetEvent(nullptr));

    pal::fault::Reset();
    // Of the three creations below the second fails. The first and third succeed, and the count of
    // 3 includes the refused call.
    pal::fault::FailNth(pal::fault::Site::EventCreation, 2);
    HANDLE first = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    SetLastError(0);
    EXPECT_EQ(CreateEventW(nullptr, TRUE, FALSE, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
    HANDLE third = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    EXPECT_EQ(pal::fault::CallCount(pal::fault::Site::EventCreation), 3u);
    // Disarms the site before the test ends so that later tests can create events normally.
    pal::fault::Reset();
    EXPECT_NE(first, nullptr);
    EXPECT_NE(third, nullptr);
    CloseHandle(first);
    CloseHandle(third);
}

TEST(CriticalSection, OwnerReentersOthersWait) {
    CRITICAL_SECTION section;
    InitializeCriticalSection(&section);
    EnterCriticalSection(&section);
    EnterCriticalSection(&section);
    // The owner's third enter, so three leaves are needed before another thread can get in.
    EXPECT_TRUE(TryEnterCriticalSection(&section));

    // Starts as TRUE so that the first check fails if the other thread never ran.
    BOOL otherGotIt = TRUE;
    ThreadBody tryFromOther = [&]() -> DWORD {
        otherGotIt = TryEnterCriticalSection(&section);
        // A section has to be left by the thread that entered it, so the body releases it before
        // it ends.
        if (otherGotIt) LeaveCriticalSection(&section);
        return 0;
    };
    // Returns the result after the thread has ended, so reading the plain variable is no race.
    auto tryOnOtherThread = [&] {
        HANDLE thread = StartThread(tryFromOther);
        EXPECT_EQ(WaitForSingleObject(thread, kHangGuardMs), WAIT_OBJECT_0);
        CloseHandle(thread);
        return otherGotIt;
    };

    // After this check two leaves bring the owner from three enters to one, which still keeps
    // others out; the third leave frees the section.
    EXPECT_FALSE(tryOnOtherThread());
    LeaveCriticalSection(&section);
    LeaveCriticalSection(&section);
    EXPECT_FALSE(tryOnOtherThread()) << "one enter is still outstanding";
    LeaveCriticalSection(&section);
    EXPECT_TRUE(tryOnOtherThread());
    DeleteCriticalSection(&section);
}

TEST(CriticalSection, KeepsThreadsOutOfEachOther) {
    constexpr int kThreads = 4;
    constexpr int kRounds = 20000;
    CRITICAL_SECTION section;
    InitializeCriticalSection(&section);
    int counter = 0;  // plain on purpose: only the section protects it
    ThreadBody body = [&]() -> DWORD {
        for (int i = 0; i < kRounds; ++i) {
            EnterCriticalSection(&section);
            // A read and a write in separate steps: two threads inside at once could read the same
            // number and lose a count, leaving the total below 4 * 20000 = 80000.
            counter = counter + 1;
            LeaveCriticalSection(&section);
        }
        return 0;
    };
    std::vector<HANDLE> threads;
    for (int i = 0; i < kThreads; ++i) threads.push_back(StartThread(body));
    // Allows 40 seconds, four times the usual guard, for the contended loops.
    ASSERT_EQ(WaitForMultipleObjects(kThreads, threads.data(), TRUE, 4 * kHangGuardMs),
              WAIT_OBJECT_0);
    EXPECT_EQ(counter, kThreads * kRounds);
    for (HANDLE thread : threads) CloseHandle(thread);
    DeleteCriticalSection(&section);
}

struct InterlockedCase {
    const char* name;
    LONG initial;
    std::function<LONG(LONG volatile*)> operation;
    // Kept apart from the value left in memory because the calls differ: increment and decrement
    // return the new value, the exchange family the old one.
    LONG returned;
    LONG after;
};

void PrintTo(const InterlockedCase& c, std::ostream* os) {
    *os << c.name;
}

class Interlocked : public testing::TestWithParam<InterlockedCase> {};

TEST_P(Interlocked, ReturnsAndStoresAsDocumented) {
    const InterlockedCase& c = GetParam();
    LONG volatile target = c.initial;
    EXPECT_EQ(c.operation(&target), c.returned);
    EXPECT_EQ(target, c.after);
}

// The wrap cases rely on the interlocked calls overflowing in two's complement, where plain signed
// arithmetic would be undefined. InterlockedCompareExchange takes the new value before the
// comparand: with 5 stored, (9, 5) stores 9 and (9, 4) leaves 5, and both return 5.
// InterlockedExchangeAdd takes a negative amount, so 10 and -15 leave -5.
INSTANTIATE_TEST_SUITE_P(
    Interlocked, Interlocked,
    testing::Values(
        InterlockedCase{"IncrementReturnsNew", 41,
                        [](LONG volatile* t) { return InterlockedIncrement(t); }, 42, 42},
        InterlockedCase{"IncrementWraps", INT32_MAX,
                        [](LONG volatile* t) { return InterlockedIncrement(t); }, INT32_MIN,
                        INT32_MIN},
        InterlockedCase{"DecrementReturnsNew", 1,
                        [](LONG volatile* t) { return InterlockedDecrement(t); }, 0, 0},
        InterlockedCase{"DecrementWraps", INT32_MIN,
                        [](LONG volatile* t) { return InterlockedDecrement(t); }, INT32_MAX,
                        INT32_MAX},
        InterlockedCase{"ExchangeReturnsOld", 7,
                        [](LONG volatile* t) { return InterlockedExchange(t, -3); }, 7, -3},
        InterlockedCase{"CompareExchangeSwapsOnMatch", 5,
                        [](LONG volatile* t) { return InterlockedCompareExchange(t, 9, 5); }, 5, 9},
        InterlockedCase{"CompareExchangeKeepsOnMismatch", 5,
                        [](LONG volatile* t) { return InterlockedCompareExchange(t, 9, 4); }, 5, 5},
        InterlockedCase{"ExchangeAddReturnsOld", 10,
                        [](LONG volatile* t) { return InterlockedExchangeAdd(t, -15); }, 10, -5}),
    [](const testing::TestParamInfo<InterlockedCase>& info) { return info.param.name; });

TEST(Clock, SleepLastsAtLeastTheTicksAsked) {
    const DWORD start = GetTickCount();
    Sleep(30);
    // The unsigned difference stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 it is
    // 32. There is no upper bound, since a busy machine may wake the thread late.
    EXPECT_GE(GetTickCount() - start, 30u);
}

}  // namespace
