// Kernel objects of the layer: every waitable handle (event, thread, message
// queue) is a KernelObject in one handle table. All signal state changes and
// waits go through one lock and one condition variable, which keeps
// WaitForMultipleObjects simple and exact; the system waits rarely (thread
// commands, the power monitor), never per sample.
#pragma once

#include <condition_variable>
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
// Wakes every waiter so it re-examines its objects; call after a state change
// (with or without SignalLock() held).
void NotifySignalChange();

HANDLE InsertHandle(std::shared_ptr<KernelObject> object);
// The object behind a handle, or null (a closed or unknown handle).
std::shared_ptr<KernelObject> LookupHandle(HANDLE handle);
template <typename T>
std::shared_ptr<T> LookupHandleAs(HANDLE handle) {
    return std::dynamic_pointer_cast<T>(LookupHandle(handle));
}

// Pseudo handle of GetCurrentThread; the thread family resolves it.
inline HANDLE CurrentThreadPseudoHandle() { return reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-2)); }
// Set by the thread family: turns the pseudo handle into the calling thread's object.
using CurrentThreadResolver = std::shared_ptr<KernelObject> (*)();
void SetCurrentThreadResolver(CurrentThreadResolver resolver);

}  // namespace pal
