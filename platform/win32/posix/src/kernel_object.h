// Kernel objects of the layer: every waitable handle (event, thread, message
// queue) is a KernelObject in one handle table. All signal state changes and
// waits go through one lock, which keeps WaitForMultipleObjects simple and
// exact; each wait sleeps on its own condition variable, woken only by a
// change of one of its objects, so an event set while streaming does not
// wake the power monitor waiting on its queue.
#pragma once

#include <memory>
#include <mutex>

#include "pal/win_types.h"

namespace pal {

class KernelObject {
  public:
    virtual ~KernelObject() = default;
    // Both are called with SignalLock() held.
    virtual bool IsSignaled() const = 0;
    // A wait was satisfied by this object: auto-reset objects clear here.
    virtual void OnWaitSatisfied() {}
};

// The lock that guards every object's signal state.
std::mutex& SignalLock();
// Both with SignalLock() held, after a state change: wake the waits on the
// object so they re-examine it, or every wait (for a change that several
// handles see, such as a message queue's).
void NotifyWaitersOf(const KernelObject& object);
void NotifySignalChange();

HANDLE InsertHandle(std::shared_ptr<KernelObject> object);
// The object behind a handle, or null (a closed or unknown handle).
std::shared_ptr<KernelObject> LookupHandle(HANDLE handle);
template <typename T>
std::shared_ptr<T> LookupHandleAs(HANDLE handle) {
    return std::dynamic_pointer_cast<T>(LookupHandle(handle));
}

// Pseudo handle of GetCurrentThread; the thread family resolves it.
inline HANDLE CurrentThreadPseudoHandle() {
    return reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-2));
}
// Set by the thread family: turns the pseudo handle into the calling thread's object.
using CurrentThreadResolver = std::shared_ptr<KernelObject> (*)();
void SetCurrentThreadResolver(CurrentThreadResolver resolver);

}  // namespace pal
