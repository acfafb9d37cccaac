// Threads. Each thread, whether CreateThread made it or not, has one kernel
// object; the handle table and the running thread each hold a reference, so
// closing the handle never pulls the object from under a running thread.
#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <csetjmp>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include <windows.h>

#include "kernel_object.h"
#include "pal/fault.h"

namespace {

std::atomic<DWORD> g_nextThreadId{0x104};

class Thread : public pal::KernelObject {
  public:
    explicit Thread(DWORD suspendCount) : m_suspendCount(suspendCount) {}

    DWORD Id() const { return m_id; }

    bool IsSignaled() const override { return m_finished; }

    void Finish(DWORD exitCode) {
        std::lock_guard<std::mutex> hold(pal::SignalLock());
        m_exitCode = exitCode;
        m_finished = true;
        pal::NotifyWaitersOf(*this);
    }

    DWORD ExitCode() const {
        std::lock_guard<std::mutex> hold(pal::SignalLock());
        return m_exitCode;
    }

    int Priority() const { return m_priority.load(); }
    void SetPriority(int priority) { m_priority.store(priority); }

    // Returns the suspend count before the call; the thread starts at zero.
    DWORD Resume() {
        std::lock_guard<std::mutex> hold(m_suspendLock);
        const DWORD previous = m_suspendCount;
        if (m_suspendCount > 0 && --m_suspendCount == 0) m_resumed.notify_all();
        return previous;
    }

    void WaitUntilResumed() {
        std::unique_lock<std::mutex> hold(m_suspendLock);
        m_resumed.wait(hold, [this] { return m_suspendCount == 0; });
    }

  private:
    const DWORD m_id = g_nextThreadId.fetch_add(4);
    std::atomic<int> m_priority{THREAD_PRIORITY_NORMAL};
    bool m_finished = false;          // guarded by pal::SignalLock()
    DWORD m_exitCode = STILL_ACTIVE;  // guarded by pal::SignalLock()
    std::mutex m_suspendLock;
    std::condition_variable m_resumed;
    DWORD m_suspendCount;  // guarded by m_suspendLock
};

thread_local std::shared_ptr<Thread> t_current;

// Where ExitThread leaves a thread that CreateThread started, and its code.
thread_local std::jmp_buf* t_exitPoint = nullptr;
thread_local DWORD t_exitCode = 0;

// The calling thread's object; threads the layer did not start (the main
// thread, a host's own threads) get theirs on first use.
const std::shared_ptr<Thread>& CurrentThread() {
    if (!t_current) t_current = std::make_shared<Thread>(0);
    return t_current;
}

std::shared_ptr<pal::KernelObject> ResolveCurrentThread() {
    return CurrentThread();
}

const bool g_resolverInstalled = [] {
    pal::SetCurrentThreadResolver(&ResolveCurrentThread);
    return true;
}();

std::shared_ptr<Thread> ThreadOf(HANDLE handle) {
    auto thread = pal::LookupHandleAs<Thread>(handle);
    if (!thread) SetLastError(ERROR_INVALID_HANDLE);
    return thread;
}

// The routine runs in a frame of its own, which ExitThread leaves by a jump:
// no unwinding passes through code of a library that may be unloaded by then.
DWORD RunRoutine(LPTHREAD_START_ROUTINE start, LPVOID parameter) {
    std::jmp_buf exitPoint;
    if (setjmp(exitPoint) != 0) {
        t_exitPoint = nullptr;
        return t_exitCode;
    }
    t_exitPoint = &exitPoint;
    const DWORD exitCode = start(parameter);
    t_exitPoint = nullptr;
    return exitCode;
}

void RunThread(std::shared_ptr<Thread> self, LPTHREAD_START_ROUTINE start, LPVOID parameter) {
    self->WaitUntilResumed();
    t_current = self;
    self->Finish(RunRoutine(start, parameter));
}

bool IsValidPriority(int priority) {
    switch (priority) {
        case THREAD_PRIORITY_IDLE:
        case THREAD_PRIORITY_LOWEST:
        case THREAD_PRIORITY_BELOW_NORMAL:
        case THREAD_PRIORITY_NORMAL:
        case THREAD_PRIORITY_ABOVE_NORMAL:
        case THREAD_PRIORITY_HIGHEST:
        case THREAD_PRIORITY_TIME_CRITICAL:
            return true;
        default:
            return false;
    }
}

}  // namespace

WINBASEAPI HANDLE WINAPI CreateThread(LPSECURITY_ATTRIBUTES lpThreadAttributes, SIZE_T dwStackSize,
                                      LPTHREAD_START_ROUTINE lpStartAddress, LPVOID lpParameter,
                                      DWORD dwCreationFlags, LPDWORD lpThreadId) {
    if (lpStartAddress == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (pal::fault::ShouldFail(pal::fault::Site::CreateThread)) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    auto thread = std::make_shared<Thread>((dwCreationFlags & CREATE_SUSPENDED) ? 1 : 0);
    try {
        std::thread(RunThread, thread, lpStartAddress, lpParameter).detach();
    } catch (const std::system_error&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    if (lpThreadId != nullptr) *lpThreadId = thread->Id();
    return pal::InsertHandle(std::move(thread));
}

WINBASEAPI void WINAPI ExitThread(DWORD dwExitCode) {
    if (t_exitPoint == nullptr) {
        CurrentThread()->Finish(dwExitCode);
        pthread_exit(nullptr);
    }
    t_exitCode = dwExitCode;
    std::longjmp(*t_exitPoint, 1);
}

WINBASEAPI HANDLE WINAPI GetCurrentThread(void) {
    return pal::CurrentThreadPseudoHandle();
}

WINBASEAPI DWORD WINAPI GetCurrentThreadId(void) {
    return CurrentThread()->Id();
}

WINBASEAPI BOOL WINAPI SetThreadPriority(HANDLE hThread, int nPriority) {
    auto thread = ThreadOf(hThread);
    if (!thread) return FALSE;
    if (!IsValidPriority(nPriority)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    thread->SetPriority(nPriority);
    return TRUE;
}

WINBASEAPI int WINAPI GetThreadPriority(HANDLE hThread) {
    auto thread = ThreadOf(hThread);
    return thread ? thread->Priority() : THREAD_PRIORITY_ERROR_RETURN;
}

WINBASEAPI BOOL WINAPI GetExitCodeThread(HANDLE hThread, LPDWORD lpExitCode) {
    auto thread = ThreadOf(hThread);
    if (!thread) return FALSE;
    if (lpExitCode == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *lpExitCode = thread->ExitCode();
    return TRUE;
}

WINBASEAPI DWORD WINAPI ResumeThread(HANDLE hThread) {
    auto thread = ThreadOf(hThread);
    return thread ? thread->Resume() : static_cast<DWORD>(-1);
}
