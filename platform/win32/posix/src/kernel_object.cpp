#include "kernel_object.h"

#include <atomic>
#include <chrono>
#include <unordered_map>
#include <vector>

#include <windows.h>

namespace pal {
namespace {

struct HandleTable {
    std::mutex lock;
    std::unordered_map<std::uintptr_t, std::shared_ptr<KernelObject>> objects;
    std::uintptr_t next = 0x100;
};

HandleTable& Table() {
    static HandleTable* table = new HandleTable;  // lives until exit: handles may be closed from static destructors
    return *table;
}

std::condition_variable& SignalCondition() {
    static std::condition_variable* cv = new std::condition_variable;
    return *cv;
}

std::atomic<CurrentThreadResolver> g_resolver{nullptr};

}  // namespace

std::mutex& SignalLock() {
    static std::mutex* lock = new std::mutex;
    return *lock;
}

void NotifySignalChange() { SignalCondition().notify_all(); }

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

void SetCurrentThreadResolver(CurrentThreadResolver resolver) { g_resolver.store(resolver); }

}  // namespace pal

namespace {

DWORD WaitForObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds) {
    if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || handles == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    std::vector<std::shared_ptr<pal::KernelObject>> objects(count);
    for (DWORD i = 0; i < count; ++i) {
        objects[i] = pal::LookupHandle(handles[i]);
        if (!objects[i]) {
            SetLastError(ERROR_INVALID_HANDLE);
            return WAIT_FAILED;
        }
    }
    // Returns the wait result when the wait is satisfied now, else WAIT_TIMEOUT.
    auto trySatisfy = [&]() -> DWORD {
        if (waitAll) {
            for (auto& object : objects)
                if (!object->IsSignaled()) return WAIT_TIMEOUT;
            for (auto& object : objects) object->OnWaitSatisfied();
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
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    std::unique_lock<std::mutex> hold(pal::SignalLock());
    for (;;) {
        const DWORD result = trySatisfy();
        if (result != WAIT_TIMEOUT || milliseconds == 0) return result;
        if (milliseconds == INFINITE) {
            pal::SignalCondition().wait(hold);
        } else if (pal::SignalCondition().wait_until(hold, deadline) == std::cv_status::timeout) {
            return trySatisfy();  // a signal may have come with the time-out
        }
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
