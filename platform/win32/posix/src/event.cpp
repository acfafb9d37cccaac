// Unnamed events. An auto-reset event is cleared by the wait it satisfies, so
// each SetEvent lets exactly one waiter through; a manual-reset event lets
// every waiter through until ResetEvent.
#include <memory>
#include <mutex>

#include <windows.h>

#include "kernel_object.h"
#include "pal/fault.h"

namespace {

class Event : public pal::KernelObject {
  public:
    Event(bool manualReset, bool signaled) : m_manualReset(manualReset), m_signaled(signaled) {}

    bool IsSignaled() const override { return m_signaled; }
    // Runs under the same lock as the check that found the event signaled, so two waiters cannot
    // both take one signal.
    void OnWaitSatisfied() override {
        if (!m_manualReset) m_signaled = false;
    }

    void Set() {
        std::lock_guard<std::mutex> hold(pal::SignalLock());
        // The flag is set before the notification because a woken wait examines it again. Signals
        // do not add up: two Set calls before any wait release one waiter of an auto-reset event.
        m_signaled = true;
        pal::NotifyWaitersOf(*this);
    }
    void Reset() {
        // No waiter is notified, since clearing the flag cannot satisfy a wait.
        std::lock_guard<std::mutex> hold(pal::SignalLock());
        m_signaled = false;
    }

  private:
    const bool m_manualReset;
    bool m_signaled;  // guarded by pal::SignalLock()
};

// A valid handle to another kind of object fails here like an unknown one. The returned pointer
// keeps the event alive if another thread closes the handle during the call.
std::shared_ptr<Event> EventOf(HANDLE handle) {
    auto event = pal::LookupHandleAs<Event>(handle);
    if (!event) SetLastError(ERROR_INVALID_HANDLE);
    return event;
}

}  // namespace

WINBASEAPI HANDLE WINAPI CreateEventW(LPSECURITY_ATTRIBUTES lpEventAttributes, BOOL bManualReset,
                                      BOOL bInitialState, LPCWSTR lpName) {
    // An empty name counts as no name.
    if (lpName != nullptr && lpName[0] != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (pal::fault::ShouldFail(pal::fault::Site::EventCreation)) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    return pal::InsertHandle(
        std::make_shared<Event>(bManualReset != FALSE, bInitialState != FALSE));
}

WINBASEAPI BOOL WINAPI SetEvent(HANDLE hEvent) {
    auto event = EventOf(hEvent);
    if (!event) return FALSE;
    event->Set();
    return TRUE;
}

WINBASEAPI BOOL WINAPI ResetEvent(HANDLE hEvent) {
    auto event = EventOf(hEvent);
    if (!event) return FALSE;
    event->Reset();
    return TRUE;
}
