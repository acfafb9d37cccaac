// The power manager: registrations of RequestPowerNotifications, the
// broadcasts announced through pal/power_manager.h and the system's own power
// events, followed while a registration exists.
#include "pal/power_manager.h"

#include "pal/host_controls.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <pm.h>

#include "msg_queue.h"
#include "pal/fault.h"
#include "queue_calls.h"
#include "system_power.h"

namespace {

using pal::ce::MsgQueueEndpoint;
using pal::ce::MsgQueueHandle;

// One registration: the manager's own write endpoint on the registrant's
// queue, and the codes it asked for. Its handle is not waitable.
class Registration : public pal::KernelObject {
  public:
    Registration(std::shared_ptr<pal::ce::MsgQueue> queue, DWORD codes)
        : writer(std::move(queue), false), codes(codes) {}
    bool IsSignaled() const override { return false; }

    // Opened as a writer, so the registration counts as a writing peer of the registrant's queue
    // until it is detached.
    MsgQueueEndpoint writer;
    const DWORD codes;
};

using RegistrationList = std::vector<std::shared_ptr<Registration>>;

struct PowerManager {
    std::mutex lock;  // taken before SignalLock(), never after
    RegistrationList registrations;
    // Signalled when a registration is added, not when one goes; WaitForRegistrations only waits
    // for the number to rise.
    std::condition_variable registered;
    // Flags and name of the last transition, which Resume sends again.
    DWORD stateFlags = POWER_STATE_ON;
    std::u16string stateName = u"on";
    // Taken before lock, never after; the system source's thread never takes it.
    std::mutex followLock;
    pal::power::SystemPowerFollower follower;
};

PowerManager& Manager() {
    static PowerManager* manager = new PowerManager;  // lives until exit, like the handle table
    return *manager;
}

// With the manager's lock held, so that broadcasts arrive in one order
// everywhere. The registrations that took the message are added to reached.
int Deliver(PowerManager& manager, DWORD code, DWORD flags, const std::u16string& name,
            RegistrationList* reached = nullptr) {
    const std::vector<BYTE> message = pal::ce::MakeBroadcast(code, flags, name);
    int delivered = 0;
    for (const auto& registration : manager.registrations) {
        // codes is a bit mask: a registration for 0x5 gets a message of code 0x1 but not one of
        // code 0x2.
        if ((registration->codes & code) == 0) continue;
        // The zero timeout keeps a full queue from blocking here with the manager's lock held. A
        // queue that is full, has lost its last reader or takes only shorter messages misses this
        // broadcast and is not counted.
        if (registration->writer.Write(message.data(), static_cast<DWORD>(message.size()), 0, 0) !=
            ERROR_SUCCESS)
            continue;
        ++delivered;
        if (reached) reached->push_back(registration);
    }
    return delivered;
}

int TransitionLocked(PowerManager& manager, DWORD stateFlags, std::u16string stateName,
                     RegistrationList* reached = nullptr) {
    // Stored before delivery and kept even if no registration takes the message, so a later Resume
    // reports this state.
    manager.stateFlags = stateFlags;
    manager.stateName = std::move(stateName);
    return Deliver(manager, PBT_TRANSITION, manager.stateFlags, manager.stateName, reached);
}

// Waits while a registration's queue is still pending, until the deadline.
template <typename Pending>
bool WaitWhilePending(const RegistrationList& registrations, Pending pending,
                      std::chrono::steady_clock::time_point deadline, DWORD timeoutMs) {
    // Held from the scan into the wait, which releases it only while asleep, so a read between the
    // two cannot go unnoticed.
    pal::ce::SignalHold hold(pal::SignalLock());
    for (;;) {
        auto unread = std::find_if(registrations.begin(), registrations.end(), pending);
        if (unread == registrations.end()) return true;
        // Sleeping on one pending queue is enough, since the wait cannot end before that queue is
        // done; the others are looked at again in the next scan. After the deadline one last scan
        // decides, so a message read just in time still counts.
        if (!(*unread)->writer.Queue()->WaitForChange(hold, timeoutMs, deadline))
            return std::none_of(registrations.begin(), registrations.end(), pending);
    }
}

std::u16string NameOrEmpty(LPCWSTR name) {
    return name ? std::u16string(name) : std::u16string();
}

}  // namespace

CEAPI HANDLE WINAPI RequestPowerNotifications(HANDLE hMsgQ, DWORD Flags) {
    auto queue = pal::LookupHandleAs<MsgQueueHandle>(hMsgQ);
    if (!queue || Flags == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (pal::fault::ShouldFail(pal::fault::Site::RequestPowerNotifications)) {
        SetLastError(ERROR_OUTOFMEMORY);
        return nullptr;
    }
    // Attaches the writer under SignalLock(), which is released again before the manager's locks
    // are taken below.
    auto registration = std::make_shared<Registration>(queue->Endpoint().Queue(), Flags);
    PowerManager& manager = Manager();
    // Kept until the follower has been told, so that its Requested and Released calls come in the
    // same order as the changes to the list.
    std::lock_guard<std::mutex> following(manager.followLock);
    HANDLE handle = nullptr;
    {
        std::lock_guard<std::mutex> hold(manager.lock);
        manager.registrations.push_back(registration);
        manager.registered.notify_all();
        // The list already has its own reference from push_back, so the last one can be moved into
        // the handle table.
        handle = pal::InsertHandle(std::move(registration));
    }
    // Registered first, so that a suspend the source hears while it starts
    // reaches this queue too; the request returns with the source listening.
    manager.follower.Requested();
    return handle;
}

CEAPI BOOL WINAPI StopPowerNotifications(HANDLE h) {
    auto registration = pal::LookupHandleAs<Registration>(h);
    if (!registration) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    PowerManager& manager = Manager();
    {
        std::lock_guard<std::mutex> following(manager.followLock);
        {
            std::lock_guard<std::mutex> hold(manager.lock);
            // Gone from the list first, so no later broadcast tries to write through the detached
            // endpoint.
            std::erase(manager.registrations, registration);
            // Detaching also signals a change on the queue, which wakes a SystemSuspending that is
            // waiting for this registration; its test then no longer counts it as pending.
            registration->writer.Detach();
        }
        // Called with followLock held but the manager's lock already released, as Requested is.
        manager.follower.Released();
    }
    return CloseHandle(h);
}

bool pal::host::PowerIsOn() {
    PowerManager& manager = Manager();
    std::lock_guard<std::mutex> hold(manager.lock);
    return (manager.stateFlags & (POWER_STATE_SUSPEND | POWER_STATE_UNATTENDED)) == 0 &&
           (manager.stateFlags & POWER_STATE_ON) != 0;
}

namespace pal::power {

int Broadcast(DWORD code, DWORD flags, LPCWSTR stateName) {
    PowerManager& manager = Manager();
    std::lock_guard<std::mutex> hold(manager.lock);
    return Deliver(manager, code, flags, NameOrEmpty(stateName));
}

int Transition(DWORD stateFlags, LPCWSTR stateName) {
    PowerManager& manager = Manager();
    std::lock_guard<std::mutex> hold(manager.lock);
    return TransitionLocked(manager, stateFlags, NameOrEmpty(stateName));
}

void SystemSuspending() {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kSuspendReadMoment);
    RegistrationList reached;
    {
        PowerManager& manager = Manager();
        std::lock_guard<std::mutex> hold(manager.lock);
        TransitionLocked(manager, POWER_STATE_SUSPEND, u"suspend", &reached);
    }
    WaitWhilePending(
        reached,
        // Read, and acted on: the reader is back at its queue.
        [](const auto& registration) {
            const pal::ce::MsgQueue& queue = *registration->writer.Queue();
            return registration->writer.IsAttached() && queue.HasReader() &&
                   (queue.HasMessage() || queue.IsReaderAway());
        },
        deadline, kSuspendReadMoment);
}

// Leaves the stored state as it is: after SystemSuspending the resume message carries the suspend
// flags and the name "suspend" until another transition replaces them.
int Resume() {
    PowerManager& manager = Manager();
    std::lock_guard<std::mutex> hold(manager.lock);
    return Deliver(manager, PBT_RESUME, manager.stateFlags, manager.stateName);
}

int Registrations() {
    PowerManager& manager = Manager();
    std::lock_guard<std::mutex> hold(manager.lock);
    return static_cast<int>(manager.registrations.size());
}

bool WaitForRegistrations(int count, DWORD timeoutMs) {
    PowerManager& manager = Manager();
    std::unique_lock<std::mutex> hold(manager.lock);
    // Returns true at once when the count is already reached; otherwise the result is whether it
    // was reached within the time.
    return manager.registered.wait_for(hold, std::chrono::milliseconds(timeoutMs), [&] {
        return static_cast<int>(manager.registrations.size()) >= count;
    });
}

bool WaitUntilRead(DWORD timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    RegistrationList registrations;
    {
        PowerManager& manager = Manager();
        std::lock_guard<std::mutex> hold(manager.lock);
        // The copy shares ownership, so registrations stopped during the wait stay valid, and ones
        // added later are not waited for.
        registrations = manager.registrations;
    }
    return WaitWhilePending(
        registrations,
        [](const auto& registration) { return registration->writer.Queue()->HasMessage(); },
        deadline, timeoutMs);
}

}  // namespace pal::power
