// The Windows test main starts GoogleTest's watcher thread for the main
// thread before any test runs, so that no test process ends while that thread
// is still starting: at the start of a process's first test, the watcher is
// there beside the main thread.
#include <windows.h>

#include <tlhelp32.h>  // after windows.h, whose types it uses

#include <gtest/gtest.h>

namespace {

int ThreadsOfThisProcess() {
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return -1;
    int threads = 0;
    THREADENTRY32 entry{};
    entry.dwSize = sizeof(entry);
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
        if (entry.th32OwnerProcessID == GetCurrentProcessId()) ++threads;
    }
    CloseHandle(snapshot);
    return threads;
}

TEST(TestMain, GoogleTestsWatcherThreadRunsBeforeTheFirstTest) {
    EXPECT_EQ(ThreadsOfThisProcess(), 2) << "the main thread and GoogleTest's watcher";
}

}  // namespace
