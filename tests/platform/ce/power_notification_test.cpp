/*
 * Announces power events through pal::power and checks which registered queues receive them, and
 * with what contents. An announcement returns the number of queues that took its message, and
 * delivery is complete by then, so Next can poll without waiting. The current power state and the
 * registrations belong to the process, not to a test: a Registrant ends its registration when it
 * goes out of scope, and tests that change the state finish with On().
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <windows.h>
#include <msgqueue.h>
#include <pm.h>
#include <widetext.h>

#include "pal/fault.h"
#include "pal/power_manager.h"
#include "power_registrant.h"
#include "queue_fixture.h"

using tavik::test::CreateReadQueue;
using tavik::test::Next;
using tavik::test::OwnedQueue;
using tavik::test::Registrant;

TEST(PowerNotifications, BroadcastReachesEveryRegisteredQueue) {
    Registrant first(PBT_TRANSITION);
    Registrant second(PBT_TRANSITION | PBT_RESUME);
    ASSERT_NE(first.Notifications(), nullptr);
    ASSERT_NE(second.Notifications(), nullptr);

    EXPECT_EQ(pal::power::Suspend(), 2);
    for (HANDLE queue : {first.Queue(), second.Queue()}) {
        EXPECT_EQ(WaitForSingleObject(queue, 0), WAIT_OBJECT_0);
        const auto n = Next(queue);
        ASSERT_TRUE(n.has_value());
        EXPECT_EQ(n->message, PBT_TRANSITION);
        EXPECT_EQ(n->flags, POWER_STATE_SUSPEND);
        EXPECT_EQ(n->name, W("suspend"));
        // Next strips the terminator from the name but leaves length as sent. With two-byte
        // characters "suspend" takes 16 bytes, and the message adds the three DWORDs in front of
        // the name, 28 in all.
        EXPECT_EQ(n->length, sizeof(W("suspend"))) << "the name's bytes with its terminator";
        EXPECT_EQ(n->size, offsetof(POWER_BROADCAST, SystemPowerState) + n->length);
        EXPECT_FALSE(Next(queue).has_value()) << "one message per broadcast";
    }
    EXPECT_EQ(pal::power::On(), 2);
}

// One registrant for all codes hears every row, and the rows run in order because some depend on
// the state the previous one left.
TEST(PowerNotifications, AnnouncementsCarryTheirCodeFlagsAndName) {
    Registrant all(POWER_NOTIFY_ALL);
    struct Case {
        const char* name;
        // A plain function pointer, so the lambdas in the table can't capture anything.
        int (*announce)();
        DWORD message;
        DWORD flags;
        std::basic_string<WCHAR> state;
    };
    // Resume takes no argument and reports the state being left: after Suspend it carries
    // POWER_STATE_SUSPEND, after Unattended POWER_STATE_UNATTENDED. Moving either row away from
    // its predecessor changes the expected result. A transition given a null name arrives with an
    // empty one.
    const Case cases[] = {
        {"suspend", pal::power::Suspend, PBT_TRANSITION, POWER_STATE_SUSPEND, W("suspend")},
        {"resume from suspend", pal::power::Resume, PBT_RESUME, POWER_STATE_SUSPEND, W("suspend")},
        {"unattended", pal::power::Unattended, PBT_TRANSITION, POWER_STATE_UNATTENDED,
         W("unattended")},
        {"resume from unattended", pal::power::Resume, PBT_RESUME, POWER_STATE_UNATTENDED,
         W("unattended")},
        {"on", pal::power::On, PBT_TRANSITION, POWER_STATE_ON, W("on")},
        {"on and unattended",
         [] { return pal::power::Transition(POWER_STATE_ON | POWER_STATE_UNATTENDED, nullptr); },
         PBT_TRANSITION, POWER_STATE_ON | POWER_STATE_UNATTENDED, W("")},
        {"status change", [] { return pal::power::Broadcast(PBT_POWERSTATUSCHANGE, 0, W("ac")); },
         PBT_POWERSTATUSCHANGE, 0, W("ac")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.announce(), 1) << c.name;
        const auto n = Next(all.Queue());
        ASSERT_TRUE(n.has_value()) << c.name;
        EXPECT_EQ(n->message, c.message) << c.name;
        EXPECT_EQ(n->flags, c.flags) << c.name;
        EXPECT_EQ(n->name, c.state) << c.name;
    }
    pal::power::On();
}

// A code is delivered when it is among those requested; a queue registered for transitions and
// resumes hears nothing of a status change.
TEST(PowerNotifications, EachQueueGetsOnlyTheCodesItAskedFor) {
    struct Case {
        DWORD requested;
        DWORD sent;
        bool delivered;
    };
    const Case cases[] = {
        {PBT_TRANSITION, PBT_TRANSITION, true},
        {PBT_TRANSITION, PBT_RESUME, false},
        {PBT_RESUME, PBT_RESUME, true},
        {PBT_TRANSITION | PBT_RESUME, PBT_POWERSTATUSCHANGE, false},
        {PBT_TRANSITION | PBT_RESUME, PBT_POWERINFOCHANGE, false},
        {PBT_POWERINFOCHANGE, PBT_POWERINFOCHANGE, true},
        {POWER_NOTIFY_ALL, PBT_POWERSTATUSCHANGE, true},
    };
    for (const Case& c : cases) {
        // Lives for one pass of the loop, so the count returned below is 1 or 0 for this
        // registration alone.
        Registrant registrant(c.requested);
        EXPECT_EQ(pal::power::Broadcast(c.sent, POWER_STATE_ON, W("on")), c.delivered ? 1 : 0)
            << c.requested << " " << c.sent;
        EXPECT_EQ(Next(registrant.Queue()).has_value(), c.delivered)
            << c.requested << " " << c.sent;
    }
}

// The queue is created without MSGQUEUE_ALLOW_BROKEN, so a read on it while empty tells whether a
// writer exists: ERROR_TIMEOUT means one is attached, ERROR_PIPE_NOT_CONNECTED that none is.
TEST(PowerNotifications, StopEndsDeliveryAndTheManagersWriter) {
    Registrant registrant(PBT_TRANSITION, 0);
    ASSERT_NE(registrant.Notifications(), nullptr);
    std::vector<BYTE> buffer(64);
    DWORD bytesRead = 0;
    DWORD flags = 0;
    EXPECT_FALSE(ReadMsgQueue(registrant.Queue(), buffer.data(), 64, &bytesRead, 0, &flags));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TIMEOUT))
        << "the manager is the queue's writer";

    // Stop clears the registrant's own copy, and the handle is needed below to show that stopping
    // it twice is refused.
    const HANDLE notifications = registrant.Notifications();
    ASSERT_TRUE(registrant.Stop());
    EXPECT_EQ(pal::power::Suspend(), 0);
    EXPECT_FALSE(ReadMsgQueue(registrant.Queue(), buffer.data(), 64, &bytesRead, 0, &flags));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PIPE_NOT_CONNECTED)) << "no writer is left";

    SetLastError(ERROR_SUCCESS);
    EXPECT_FALSE(StopPowerNotifications(notifications));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    pal::power::On();
}

// Each of the three troubled queues refuses a write for its own reason, and no refusal may keep
// the message from the others.
TEST(PowerNotifications, QueuesThatCannotTakeAMessageMissItAlone) {
    Registrant healthy(PBT_TRANSITION);
    // Sixteen bytes can't hold even the shorter "on" message, which needs 12 bytes of header and 6
    // of name.
    Registrant tooSmall(PBT_TRANSITION, MSGQUEUE_ALLOW_BROKEN, 0, 16);
    Registrant full(PBT_TRANSITION, MSGQUEUE_ALLOW_BROKEN, 1);
    Registrant readerGone(PBT_TRANSITION, 0);
    // With no reader left and broken peers not allowed, the manager's write to this queue fails.
    ASSERT_TRUE(readerGone.CloseQueue());

    EXPECT_EQ(pal::power::Suspend(), 2)
        << "the healthy queue and the first message of the full one";
    // Only the healthy queue takes this one, because the full queue still holds its unread suspend
    // message.
    EXPECT_EQ(pal::power::On(), 1);
    EXPECT_EQ(Next(healthy.Queue()).value().flags, POWER_STATE_SUSPEND);
    EXPECT_EQ(Next(healthy.Queue()).value().flags, POWER_STATE_ON);
    EXPECT_FALSE(Next(tooSmall.Queue()).has_value());
    EXPECT_EQ(Next(full.Queue()).value().flags, POWER_STATE_SUSPEND);
    EXPECT_FALSE(Next(full.Queue()).has_value());
}

TEST(PowerNotifications, RequestRefusesBadArguments) {
    // A valid queue, so the last row can be refused only for asking for no codes.
    OwnedQueue queue(CreateReadQueue(MSGQUEUE_ALLOW_BROKEN, 0, 1024));
    const std::pair<HANDLE, DWORD> cases[] = {
        {nullptr, PBT_TRANSITION},
        {reinterpret_cast<HANDLE>(static_cast<UINT_PTR>(0x7FFFFFF0)), PBT_TRANSITION},
        {queue.get(), 0},
    };
    for (const auto& [target, codes] : cases) {
        SetLastError(ERROR_SUCCESS);
        EXPECT_EQ(RequestPowerNotifications(target, codes), nullptr) << codes;
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER)) << codes;
    }
    EXPECT_EQ(pal::power::Broadcast(POWER_NOTIFY_ALL, 0, nullptr), 0)
        << "no refused request registered";
}

TEST(PowerNotifications, RequestFaultSiteFailsOneRequest) {
    pal::fault::Reset();
    pal::fault::FailNth(pal::fault::Site::RequestPowerNotifications, 1);
    // The queue itself is created; only the request fails. The registrant then holds a null
    // notification handle, and its Stop does nothing.
    Registrant refused(PBT_TRANSITION);
    // Read before the second registrant is built, since its calls may change the last error.
    const DWORD error = GetLastError();
    Registrant accepted(PBT_TRANSITION);
    EXPECT_EQ(refused.Notifications(), nullptr);
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_OUTOFMEMORY));
    EXPECT_NE(accepted.Notifications(), nullptr);
    EXPECT_EQ(pal::power::On(), 1);
    EXPECT_FALSE(Next(refused.Queue()).has_value());
    EXPECT_EQ(pal::fault::CallCount(pal::fault::Site::RequestPowerNotifications), 2u);
    pal::fault::Reset();
}

// Announcers on several threads: each queue sees every broadcast, and all
// queues see them in one order.
TEST(PowerNotifications, ConcurrentAnnouncementsArriveInOneOrderEverywhere) {
    // Neither queue limits its message count, so all 600 broadcasts fit unread and none is refused
    // for lack of room.
    Registrant first(PBT_TRANSITION);
    Registrant second(PBT_TRANSITION);
    constexpr int kPerThread = 200;
    std::vector<std::thread> announcers;
    // The three threads announce different flags, so the recorded flags show how the threads'
    // broadcasts interleaved. The value is captured by copy because the loop variable is gone
    // before the thread need have run.
    for (DWORD flags : {POWER_STATE_SUSPEND, POWER_STATE_ON, POWER_STATE_UNATTENDED}) {
        announcers.emplace_back([flags] {
            for (int i = 0; i < kPerThread; ++i) pal::power::Transition(flags, W("x"));
        });
    }
    // All announcers finish before the queues are drained: Next returns nothing on an empty queue,
    // which would end the draining loop early.
    for (std::thread& announcer : announcers) announcer.join();

    std::vector<DWORD> seen[2];
    for (int q = 0; q < 2; ++q) {
        HANDLE queue = q == 0 ? first.Queue() : second.Queue();
        while (auto n = Next(queue)) seen[q].push_back(n->flags);
    }
    EXPECT_EQ(seen[0].size(), 3u * kPerThread);
    EXPECT_EQ(seen[0], seen[1]);
    pal::power::On();
}

TEST(PowerNotifications, WaitsForRegistrationsAndForQueuesToBeRead) {
    // The waits below count registrations in the whole process, so one left by an earlier test
    // would satisfy them too soon.
    ASSERT_EQ(pal::power::Registrations(), 0);
    EXPECT_FALSE(pal::power::WaitForRegistrations(1, 0));
    // Optional, so the registration can begin on another thread and be ended by reset() before the
    // test does.
    std::optional<Registrant> registrant;
    std::thread registering([&] { registrant.emplace(PBT_TRANSITION); });
    EXPECT_TRUE(pal::power::WaitForRegistrations(1, 10000));
    // The wait can return as soon as the manager counts the request, before emplace has finished,
    // so the thread is joined before registrant is used.
    registering.join();
    EXPECT_EQ(pal::power::Registrations(), 1);

    EXPECT_TRUE(pal::power::WaitUntilRead(0)) << "nothing sent, nothing unread";
    ASSERT_EQ(pal::power::Suspend(), 1);
    EXPECT_FALSE(pal::power::WaitUntilRead(0));
    std::thread reading([&] {
        // Makes it likely that the wait below starts with the message still unread, so that the
        // read has to wake it.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        Next(registrant->Queue());
    });
    EXPECT_TRUE(pal::power::WaitUntilRead(10000));
    reading.join();

    registrant.reset();
    EXPECT_EQ(pal::power::Registrations(), 0);
    pal::power::On();
}
