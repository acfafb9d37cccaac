// One object for as long as the DLL is loaded, made at its first use.
//
// Not a function-local static: the guard of one goes through the statically
// linked C++ runtime to winpthreads, whose first use in a module takes a TLS
// slot that it never gives back, so that each load and unload of the DLL
// would leave one more slot taken.
#pragma once

#include <atomic>

namespace pal::ce {

// `slot` is a namespace-scope pointer, null before the first use. Two threads
// that meet at the first use both make one; one keeps it and the other's goes.
template <typename T>
T& ModuleSingleton(std::atomic<T*>& slot) {
    T* object = slot.load(std::memory_order_acquire);
    if (object != nullptr) return *object;
    T* made = new T;
    if (slot.compare_exchange_strong(object, made, std::memory_order_acq_rel)) return *made;
    delete made;
    return *object;
}

}  // namespace pal::ce
