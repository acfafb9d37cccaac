// The power manager on desktop Windows, which has none of its own: the
// registrations of RequestPowerNotifications and the broadcasts announced
// through pal/power_manager.h, within this process.
#include "pal/power_manager.h"

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <pm.h>
#include <widetext.h>

#include "msg_queue.h"
#include "pal/fault.h"
#include "queue_calls.h"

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
    std::vector<std::pair<HANDLE, std::unique_ptr<Registration>>> registrations;
    DWORD stateFlags = POWER_STATE_ON;
    StateName stateName = W("on");
};

PowerManager& Manager() {
    static auto* manager = new PowerManager;  // lives until exit, like the queue handles
    return *manager;
}

// Messages go out without waiting, so the lock is never let go halfway and
// every queue sees the broadcasts in one order.
int Deliver(LayerLock& hold, DWORD code, DWORD flags, const StateName& name) {
    const std::vector<BYTE> message = pal::ce::MakeBroadcast(code, flags, name);
    int delivered = 0;
    for (const auto& [handle, registration] : Manager().registrations) {
        if ((registration->codes & code) == 0) continue;
        if (registration->writer.Write(hold, message.data(), static_cast<DWORD>(message.size()), 0,
                                       0) == ERROR_SUCCESS)
            ++delivered;
    }
    return delivered;
}

StateName NameOrEmpty(LPCWSTR name) {
    return name ? StateName(name) : StateName();
}

}  // namespace

CEAPI HANDLE WINAPI RequestPowerNotifications(HANDLE hMsgQ, DWORD Flags) {
    LayerLock hold;
    auto queue = pal::ce::LookupEndpoint(hMsgQ);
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
    Manager().registrations.emplace_back(handle,
                                         std::make_unique<Registration>(queue->Queue(), Flags));
    LayerLock::NotifyChange();
    return handle;
}

CEAPI BOOL WINAPI StopPowerNotifications(HANDLE h) {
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
    return CloseHandle(h);
}

namespace pal::power {

int Broadcast(DWORD code, DWORD flags, LPCWSTR stateName) {
    LayerLock hold;
    return Deliver(hold, code, flags, NameOrEmpty(stateName));
}

int Transition(DWORD stateFlags, LPCWSTR stateName) {
    LayerLock hold;
    PowerManager& manager = Manager();
    manager.stateFlags = stateFlags;
    manager.stateName = NameOrEmpty(stateName);
    return Deliver(hold, PBT_TRANSITION, manager.stateFlags, manager.stateName);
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
    const ULONGLONG deadline = pal::ce::DeadlineAfter(timeoutMs);
    for (;;) {
        if (static_cast<int>(Manager().registrations.size()) >= count) return true;
        if (!hold.WaitForChange(timeoutMs, deadline))
            return static_cast<int>(Manager().registrations.size()) >= count;
    }
}

bool WaitUntilRead(DWORD timeoutMs) {
    LayerLock hold;
    const ULONGLONG deadline = pal::ce::DeadlineAfter(timeoutMs);
    auto allRead = [] {
        const auto& registrations = Manager().registrations;
        return std::none_of(registrations.begin(), registrations.end(), [](const auto& entry) {
            return entry.second->writer.Queue()->HasMessage();
        });
    };
    for (;;) {
        if (allRead()) return true;
        if (!hold.WaitForChange(timeoutMs, deadline)) return allRead();
    }
}

}  // namespace pal::power
