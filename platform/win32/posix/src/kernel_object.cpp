#include "kernel_object.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <unordered_map>

#include <windows.h>

namespace pal {
namespace {

struct HandleTable {
    std::mutex lock;
    std::unordered_map<std::uintptr_t, std::shared_ptr<KernelObject>> objects;
    std::uintptr_t next = 0x100;
};

HandleTable& Table() {
    static HandleTable* table =
        new HandleTable;  // lives until exit: handles may be closed from static destructors
    return *table;
}

// A wait in progress, linked into the list of waits while it sleeps.
struct ActiveWait {
    KernelObject* const* objects;
    DWORD count;
    std::condition_variable wake;
    ActiveWait* next = nullptr;
    ActiveWait* prev = nullptr;
};

ActiveWait* g_waits = nullptr;  // guarded by SignalLock()

std::atomic<CurrentThreadResolver> g_resolver{nullptr};

// The objects of one wait, kept alive while it lasts (a handle may be closed
// meanwhile). On the stack, filled only as far as the wait's count: a wait,
// which a streaming thread makes for every sample, costs no allocation.
class HeldObjects {
  public:
    HeldObjects() {}  // the slots are made one by one, in Hold
    ~HeldObjects() {
        for (DWORD i = 0; i < m_count; ++i) std::destroy_at(&m_slots[i]);
    }
    HeldObjects(const HeldObjects&) = delete;
    HeldObjects& operator=(const HeldObjects&) = delete;

    // False for a null object, which is not held.
    bool Hold(std::shared_ptr<KernelObject> object) {
        if (!object) return false;
        m_pointers[m_count] = object.get();
        std::construct_at(&m_slots[m_count], std::move(object));
        ++m_count;
        return true;
    }
    KernelObject* const* Pointers() const { return m_pointers; }

  private:
    union {
        std::shared_ptr<KernelObject> m_slots[MAXIMUM_WAIT_OBJECTS];
    };
    KernelObject* m_pointers[MAXIMUM_WAIT_OBJECTS];
    DWORD m_count = 0;
};

}  // namespace

std::mutex& SignalLock() {
    static std::mutex* lock = new std::mutex;
    return *lock;
}

void NotifyWaitersOf(const KernelObject& object) {
    for (ActiveWait* wait = g_waits; wait; wait = wait->next) {
        for (DWORD i = 0; i < wait->count; ++i) {
            if (wait->objects[i] == &object) {
                wait->wake.notify_one();
                break;
            }
        }
    }
}

void NotifySignalChange() {
    for (ActiveWait* wait = g_waits; wait; wait = wait->next) wait->wake.notify_one();
}

// Links a wait into the list for as long as it lives; the lock must be held
// whenever it is made or goes.
class WaitRegistration {
  public:
    explicit WaitRegistration(ActiveWait& wait) : m_wait(wait) {
        m_wait.next = g_waits;
        if (g_waits) g_waits->prev = &m_wait;
        g_waits = &m_wait;
    }
    ~WaitRegistration() {
        if (m_wait.prev) {
            m_wait.prev->next = m_wait.next;
        } else {
            g_waits = m_wait.next;
        }
        if (m_wait.next) m_wait.next->prev = m_wait.prev;
    }
    WaitRegistration(const WaitRegistration&) = delete;
    WaitRegistration& operator=(const WaitRegistration&) = delete;

  private:
    ActiveWait& m_wait;
};

HANDLE InsertHandle(std::shared_ptr<KernelObject> object) {
    HandleTable& table = Table();
    std::lock_guard<std::mutex> hold(table.lock);
    const std::uintptr_t value = table.next;
    table.next += 4;
    table.objects.emplace(value, std::move(object));
    return reinterpret_cast<HANDLE>(value);
}

std::shared_ptr<KernelObject> LookupHandle(HANDLE handle) {
    if (handle == CurrentThreadPseudoHandle()) {
        CurrentThreadResolver resolver = g_resolver.load();
        return resolver ? resolver() : nullptr;
    }
    HandleTable& table = Table();
    std::lock_guard<std::mutex> hold(table.lock);
    auto it = table.objects.find(reinterpret_cast<std::uintptr_t>(handle));
    return it == table.objects.end() ? nullptr : it->second;
}

void SetCurrentThreadResolver(CurrentThreadResolver resolver) {
    g_resolver.store(resolver);
}

}  // namespace pal

namespace {

DWORD WaitForObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds) {
    if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || handles == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    pal::HeldObjects held;
    pal::KernelObject* const* const objects = held.Pointers();
    for (DWORD i = 0; i < count; ++i) {
        if (!held.Hold(pal::LookupHandle(handles[i]))) {
            SetLastError(ERROR_INVALID_HANDLE);
            return WAIT_FAILED;
        }
    }
    // Returns the wait result when the wait is satisfied now, else WAIT_TIMEOUT.
    auto trySatisfy = [&]() -> DWORD {
        if (waitAll) {
            for (DWORD i = 0; i < count; ++i)
                if (!objects[i]->IsSignaled()) return WAIT_TIMEOUT;
            for (DWORD i = 0; i < count; ++i) objects[i]->OnWaitSatisfied();
            return WAIT_OBJECT_0;
        }
        for (DWORD i = 0; i < count; ++i) {
            if (objects[i]->IsSignaled()) {
                objects[i]->OnWaitSatisfied();
                return WAIT_OBJECT_0 + i;
            }
        }
        return WAIT_TIMEOUT;
    };
    std::unique_lock<std::mutex> hold(pal::SignalLock());
    const DWORD now = trySatisfy();
    if (now != WAIT_TIMEOUT || milliseconds == 0) return now;
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    pal::ActiveWait wait{objects, count};
    const pal::WaitRegistration registration(wait);
    for (;;) {
        if (milliseconds == INFINITE) {
            wait.wake.wait(hold);
        } else if (wait.wake.wait_until(hold, deadline) == std::cv_status::timeout) {
            return trySatisfy();  // a signal may have come with the time-out
        }
        const DWORD result = trySatisfy();
        if (result != WAIT_TIMEOUT) return result;
    }
}

}  // namespace

WINBASEAPI DWORD WINAPI WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds) {
    return WaitForObjects(1, &hHandle, FALSE, dwMilliseconds);
}

WINBASEAPI DWORD WINAPI WaitForMultipleObjects(DWORD nCount, const HANDLE* lpHandles, BOOL bWaitAll,
                                               DWORD dwMilliseconds) {
    return WaitForObjects(nCount, lpHandles, bWaitAll, dwMilliseconds);
}

WINBASEAPI BOOL WINAPI CloseHandle(HANDLE hObject) {
    if (hObject == pal::CurrentThreadPseudoHandle()) return TRUE;
    auto& table = pal::Table();
    std::shared_ptr<pal::KernelObject> doomed;
    {
        std::lock_guard<std::mutex> hold(table.lock);
        auto it = table.objects.find(reinterpret_cast<std::uintptr_t>(hObject));
        if (it == table.objects.end()) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        doomed = std::move(it->second);
        table.objects.erase(it);
    }
    return TRUE;  // the object goes when its last user (a waiter, a running thread) lets go
}
