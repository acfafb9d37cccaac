// The power manager: registrations of RequestPowerNotifications and the
// broadcasts announced through pal/power_manager.h.
#include "pal/power_manager.h"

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

    MsgQueueEndpoint writer;
    const DWORD codes;
};

struct PowerManager {
    std::mutex lock;  // taken before SignalLock(), never after
    std::vector<std::shared_ptr<Registration>> registrations;
    std::condition_variable registered;
    DWORD stateFlags = POWER_STATE_ON;
    std::u16string stateName = u"on";
};

PowerManager& Manager() {
    static PowerManager* manager = new PowerManager;  // lives until exit, like the handle table
    return *manager;
}

// With the manager's lock held, so that broadcasts arrive in one order everywhere.
int Deliver(PowerManager& manager, DWORD code, DWORD flags, const std::u16string& name) {
    const std::vector<BYTE> message = pal::ce::MakeBroadcast(code, flags, name);
    int delivered = 0;
    for (const auto& registration : manager.registrations) {
        if ((registration->codes & code) == 0) continue;
        if (registration->writer.Write(message.data(), static_cast<DWORD>(message.size()), 0, 0) ==
            ERROR_SUCCESS)
            ++delivered;
    }
    return delivered;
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
    auto registration = std::make_shared<Registration>(queue->Endpoint().Queue(), Flags);
    PowerManager& manager = Manager();
    std::lock_guard<std::mutex> hold(manager.lock);
    manager.registrations.push_back(registration);
    manager.registered.notify_all();
    return pal::InsertHandle(std::move(registration));
}

CEAPI BOOL WINAPI StopPowerNotifications(HANDLE h) {
    auto registration = pal::LookupHandleAs<Registration>(h);
    if (!registration) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    PowerManager& manager = Manager();
    {
        std::lock_guard<std::mutex> hold(manager.lock);
        std::erase(manager.registrations, registration);
        registration->writer.Detach();
    }
    return CloseHandle(h);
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
    manager.stateFlags = stateFlags;
    manager.stateName = NameOrEmpty(stateName);
    return Deliver(manager, PBT_TRANSITION, manager.stateFlags, manager.stateName);
}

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
    return manager.registered.wait_for(hold, std::chrono::milliseconds(timeoutMs), [&] {
        return static_cast<int>(manager.registrations.size()) >= count;
    });
}

bool WaitUntilRead(DWORD timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::vector<std::shared_ptr<pal::ce::MsgQueue>> queues;
    {
        PowerManager& manager = Manager();
        std::lock_guard<std::mutex> hold(manager.lock);
        for (const auto& registration : manager.registrations)
            queues.push_back(registration->writer.Queue());
    }
    auto hasMessage = [](const auto& queue) { return queue->HasMessage(); };
    pal::ce::SignalHold hold(pal::SignalLock());
    for (;;) {
        auto unread = std::find_if(queues.begin(), queues.end(), hasMessage);
        if (unread == queues.end()) return true;
        if (!(*unread)->WaitForChange(hold, timeoutMs, deadline))
            return std::none_of(queues.begin(), queues.end(), hasMessage);
    }
}

}  // namespace pal::power
