// The power manager on desktop Windows, which has none of its own: the
// registrations of RequestPowerNotifications, the broadcasts announced
// through pal/power_manager.h, within this process, and the system's own
// suspend and resume, followed while a registration exists.
#include "pal/power_manager.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <pm.h>
#include <widetext.h>

#include "module_singleton.h"
#include "msg_queue.h"
#include "pal/fault.h"
#include "queue_calls.h"
#include "system_power.h"

namespace {

using pal::ce::LayerLock;
using pal::ce::MsgQueueEndpoint;
using StateName = std::basic_string<WCHAR>;

// One registration: the manager's own write endpoint on the registrant's
// queue, and the codes it asked for.
struct Registration {
    Registration(std::shared_ptr<pal::ce::MsgQueue> queue, DWORD codes)
        : writer(std::move(queue), false, nullptr), codes(codes) {}

    MsgQueueEndpoint writer;
    const DWORD codes;
};

// Under the layer's lock. Registrations are kept in the order they were made,
// each under its handle: an event that is never signalled, so that the value
// is a real handle of this process and unique while it is registered.
struct PowerManager {
    std::vector<std::pair<HANDLE, std::shared_ptr<Registration>>> registrations;
    DWORD stateFlags = POWER_STATE_ON;
    StateName stateName = W("on");
};

std::atomic<PowerManager*> g_manager{nullptr};

PowerManager& Manager() {
    return pal::ce::ModuleSingleton(g_manager);  // lives until exit, like the queue handles
}

// The requests the system's power events are followed for, under their own
// lock: taken before the layer's, never after, and never by the source's
// own thread.
SRWLOCK g_followLock = SRWLOCK_INIT;

class FollowHold {
  public:
    FollowHold() { AcquireSRWLockExclusive(&g_followLock); }
    ~FollowHold() { ReleaseSRWLockExclusive(&g_followLock); }
    FollowHold(const FollowHold&) = delete;
    FollowHold& operator=(const FollowHold&) = delete;
};

std::atomic<pal::power::SystemPowerFollower*> g_follower{nullptr};

pal::power::SystemPowerFollower& Follower() {
    return pal::ce::ModuleSingleton(g_follower);
}

using RegistrationList = std::vector<std::shared_ptr<Registration>>;

// Messages go out without waiting, so the lock is never let go halfway and
// every queue sees the broadcasts in one order. The registrations that took
// the message are added to reached.
int Deliver(LayerLock& hold, DWORD code, DWORD flags, const StateName& name,
            RegistrationList* reached = nullptr) {
    const std::vector<BYTE> message = pal::ce::MakeBroadcast(code, flags, name);
    int delivered = 0;
    for (const auto& [handle, registration] : Manager().registrations) {
        if ((registration->codes & code) == 0) continue;
        if (registration->writer.Write(hold, message.data(), static_cast<DWORD>(message.size()), 0,
                                       0) != ERROR_SUCCESS)
            continue;
        ++delivered;
        if (reached) reached->push_back(registration);
    }
    return delivered;
}

int TransitionLocked(LayerLock& hold, DWORD stateFlags, StateName stateName,
                     RegistrationList* reached = nullptr) {
    PowerManager& manager = Manager();
    manager.stateFlags = stateFlags;
    manager.stateName = std::move(stateName);
    return Deliver(hold, PBT_TRANSITION, manager.stateFlags, manager.stateName, reached);
}

// Waits while the condition holds, until the deadline; the condition's value then.
template <typename Condition>
bool WaitWhile(LayerLock& hold, Condition condition, DWORD timeoutMs) {
    const ULONGLONG deadline = pal::ce::DeadlineAfter(timeoutMs);
    for (;;) {
        if (!condition()) return false;
        if (!hold.WaitForChange(timeoutMs, deadline)) return condition();
    }
}

StateName NameOrEmpty(LPCWSTR name) {
    return name ? StateName(name) : StateName();
}

}  // namespace

CEAPI HANDLE WINAPI RequestPowerNotifications(HANDLE hMsgQ, DWORD Flags) {
    std::shared_ptr<MsgQueueEndpoint> queue;
    {
        LayerLock hold;
        queue = pal::ce::LookupEndpoint(hMsgQ);
    }
    if (!queue || Flags == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    HANDLE handle = nullptr;
    if (pal::fault::ShouldFail(pal::fault::Site::RequestPowerNotifications) ||
        (handle = CreateEventW(nullptr, TRUE, FALSE, nullptr)) == nullptr) {
        SetLastError(ERROR_OUTOFMEMORY);
        return nullptr;
    }
    FollowHold following;
    {
        LayerLock hold;
        Manager().registrations.emplace_back(handle,
                                             std::make_shared<Registration>(queue->Queue(), Flags));
        LayerLock::NotifyChange();
    }
    // Registered first, so that a suspend the source hears while it starts
    // reaches this queue too; the request returns with the source listening.
    Follower().Requested();
    return handle;
}

CEAPI BOOL WINAPI StopPowerNotifications(HANDLE h) {
    {
        FollowHold following;
        {
            LayerLock hold;
            auto& registrations = Manager().registrations;
            const auto found = std::find_if(registrations.begin(), registrations.end(),
                                            [&](const auto& entry) { return entry.first == h; });
            if (found == registrations.end()) {
                SetLastError(ERROR_INVALID_HANDLE);
                return FALSE;
            }
            found->second->writer.Detach();
            registrations.erase(found);
        }
        Follower().Released();
    }
    return CloseHandle(h);
}

namespace pal::power {

int Broadcast(DWORD code, DWORD flags, LPCWSTR stateName) {
    LayerLock hold;
    return Deliver(hold, code, flags, NameOrEmpty(stateName));
}

int Transition(DWORD stateFlags, LPCWSTR stateName) {
    LayerLock hold;
    return TransitionLocked(hold, stateFlags, NameOrEmpty(stateName));
}

void SystemSuspending() {
    LayerLock hold;
    RegistrationList reached;
    TransitionLocked(hold, POWER_STATE_SUSPEND, W("suspend"), &reached);
    WaitWhile(
        hold,
        [&] {
            return std::any_of(reached.begin(), reached.end(), [](const auto& registration) {
                const pal::ce::MsgQueue& queue = *registration->writer.Queue();
                return registration->writer.IsAttached() && queue.HasReader() && queue.HasMessage();
            });
        },
        kSuspendReadMoment);
}

int Resume() {
    LayerLock hold;
    PowerManager& manager = Manager();
    return Deliver(hold, PBT_RESUME, manager.stateFlags, manager.stateName);
}

int Registrations() {
    LayerLock hold;
    return static_cast<int>(Manager().registrations.size());
}

bool WaitForRegistrations(int count, DWORD timeoutMs) {
    LayerLock hold;
    return !WaitWhile(
        hold, [&] { return static_cast<int>(Manager().registrations.size()) < count; }, timeoutMs);
}

bool WaitUntilRead(DWORD timeoutMs) {
    LayerLock hold;
    return !WaitWhile(
        hold,
        [] {
            const auto& registrations = Manager().registrations;
            return std::any_of(registrations.begin(), registrations.end(), [](const auto& entry) {
                return entry.second->writer.Queue()->HasMessage();
            });
        },
        timeoutMs);
}

}  // namespace pal::power
