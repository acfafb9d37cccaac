/*
 * Blocks a caller until the library's count of running calls reaches zero, the timeout runs out or
 * another thread gives the waits up. WaitForFileAccessToStop sleeps on g_changed, which CallsEnded
 * and AbandonFileAccessWaits wake. Both wake under g_lock, which the waiter holds while it tests,
 * so no wake falls between a test and the sleep.
 */
#include "file_access.h"

#include <lodrel_calls.h>

namespace pal::power {
namespace {

SRWLOCK g_lock = SRWLOCK_INIT;
CONDITION_VARIABLE g_changed = CONDITION_VARIABLE_INIT;
unsigned g_abandoned = 0;  // guarded by g_lock; counts AbandonFileAccessWaits

void CallsEnded() {
    AcquireSRWLockExclusive(&g_lock);
    WakeAllConditionVariable(&g_changed);
    ReleaseSRWLockExclusive(&g_lock);
}

// The library's count, when a module of this process has loaded it: the
// layer never loads it itself. The module that loaded it keeps it while its
// reader's calls run.
struct FileLibrary {
    decltype(&LodrelCallsInProgress) callsInProgress = nullptr;
    decltype(&LodrelSetCallsEndedCallback) setCallsEnded = nullptr;
};

FileLibrary LoadedFileLibrary() {
    FileLibrary library;
    const HMODULE module = GetModuleHandleW(L"Lodrel.dll");
    if (!module) return library;
    library.callsInProgress = reinterpret_cast<decltype(&LodrelCallsInProgress)>(
        reinterpret_cast<void*>(GetProcAddress(module, "LodrelCallsInProgress")));
    library.setCallsEnded = reinterpret_cast<decltype(&LodrelSetCallsEndedCallback)>(
        reinterpret_cast<void*>(GetProcAddress(module, "LodrelSetCallsEndedCallback")));
    // Both functions or neither, so a caller needs to test only one pointer.
    if (!library.callsInProgress || !library.setCallsEnded) return {};
    return library;
}

}  // namespace

bool WaitForFileAccessToStop(DWORD timeoutMs) {
    const FileLibrary library = LoadedFileLibrary();
    if (!library.callsInProgress) return true;
    // Set before the first look at the count, so that calls ending in between still wake this
    // wait.
    library.setCallsEnded(CallsEnded);
    const ULONGLONG deadline = GetTickCount64() + timeoutMs;
    AcquireSRWLockExclusive(&g_lock);
    // Only a change from this value ends the wait: an abandon from before this point has no effect
    // on it.
    const unsigned abandoned = g_abandoned;
    for (;;) {
        const ULONGLONG now = GetTickCount64();
        if (library.callsInProgress() == 0 || g_abandoned != abandoned || now >= deadline) break;
        SleepConditionVariableSRW(&g_changed, &g_lock, static_cast<DWORD>(deadline - now), 0);
    }
    // Read again because an abandoned or expired wait also ends here; the count alone decides the
    // result.
    const bool stopped = library.callsInProgress() == 0;
    ReleaseSRWLockExclusive(&g_lock);
    library.setCallsEnded(nullptr);
    return stopped;
}

void AbandonFileAccessWaits() {
    AcquireSRWLockExclusive(&g_lock);
    ++g_abandoned;
    WakeAllConditionVariable(&g_changed);
    ReleaseSRWLockExclusive(&g_lock);
}

}  // namespace pal::power
