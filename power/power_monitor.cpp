#include "power_monitor.h"

#include <cstddef>
#include <cstring>

#include <msgqueue.h>
#include <pm.h>
#include <widetext.h>

#include "log_message.h"
#include "registry_setting.h"
#include "tavik_source_identity.h"

namespace {

constexpr DWORD kQueueMessageBytes = 1024;
constexpr DWORD kReadBufferBytes = 4096;
constexpr DWORD kDoneWaitMs = 2000;
constexpr DWORD kWatchedNotifications = PBT_TRANSITION | PBT_RESUME;
constexpr DWORD kPowerOffStates = POWER_STATE_SUSPEND | POWER_STATE_UNATTENDED;

// An address inside the module that this code is linked into.
const char kModuleAnchor = 0;

}  // namespace

void ReadMonitorPowerStatus(DWORD* value) {
    *value = ReadRegistryDword(HKEY_LOCAL_MACHINE, kPowerSettingKey, kPowerSettingValue, 1);
}

CPowerMonitor::CPowerMonitor(std::atomic<LONG>* pbPowerOn)
    : m_hThread(nullptr),
      m_hDone(CreateEventW(nullptr, FALSE, FALSE, nullptr)),
      m_bStop(0),
      m_hStopEvent(nullptr),
      m_pbPowerOn(pbPowerOn),
      m_hModule(nullptr) {
    if (!m_hDone) {
        LogMessage(W("Create Event Object Fail!"));
    }
}

CPowerMonitor::~CPowerMonitor() {
    Stop();
    if (m_hDone) {
        CloseHandle(m_hDone);
    }
}

// Only transitions count; off states win over POWER_STATE_ON in the same
// transition. A message too short to hold its code and flags is dropped.
void CPowerMonitor::FollowNotification(const BYTE* message, DWORD size) {
    DWORD code = 0;
    DWORD flags = 0;
    if (size < offsetof(POWER_BROADCAST, Length)) {
        return;
    }
    std::memcpy(&code, message + offsetof(POWER_BROADCAST, Message), sizeof(code));
    std::memcpy(&flags, message + offsetof(POWER_BROADCAST, Flags), sizeof(flags));
    if (code != PBT_TRANSITION) {
        return;
    }
    if ((flags & kPowerOffStates) != 0) {
        *m_pbPowerOn = 0;
        WCHAR line[64];
        wsprintfW(line, W("POWER_STATE_SUSPEND: %u"), static_cast<unsigned>(m_pbPowerOn->load()));
        LogMessage(line);
    } else if ((flags & POWER_STATE_ON) != 0) {
        *m_pbPowerOn = 1;
    }
}

DWORD WINAPI CPowerMonitor::ThreadProc(LPVOID parameter) {
    CPowerMonitor* monitor = static_cast<CPowerMonitor*>(parameter);
    const HMODULE module = monitor->m_hModule;
    // The monitor may be gone once Watch has returned.
    const DWORD result = monitor->Watch();
    if (module) {
        FreeLibraryAndExitThread(module, result);
    }
    return result;
}

DWORD CPowerMonitor::Watch() {
    *m_pbPowerOn = 1;

    MSGQUEUEOPTIONS options = {};
    options.dwSize = sizeof(options);
    options.dwFlags = MSGQUEUE_ALLOW_BROKEN;
    options.dwMaxMessages = 0;
    options.cbMaxMessage = kQueueMessageBytes;
    options.bReadAccess = TRUE;
    HANDLE queue = CreateMsgQueue(nullptr, &options);
    if (!queue) {
        LogMessage(W("CreateMsgQueue() Fail."));
        return 1;
    }
    HANDLE notifications = RequestPowerNotifications(queue, kWatchedNotifications);
    if (!notifications) {
        LogMessage(W("RequestPowerNotifications() Fail."));
        CloseMsgQueue(queue);
        return 1;
    }

    // The stop event first: a stop wins over a message that waits with it.
    const HANDLE wakes[] = {m_hStopEvent, queue};
    while (m_bStop == 0) {
        if (WaitForMultipleObjects(2, wakes, FALSE, INFINITE) != WAIT_OBJECT_0 + 1 ||
            m_bStop != 0) {
            break;
        }
        BYTE message[kReadBufferBytes];
        DWORD size = 0;
        DWORD flags = 0;
        // A message waits, so the read does not block.
        if (ReadMsgQueue(queue, message, sizeof(message), &size, INFINITE, &flags)) {
            FollowNotification(message, size);
        }
    }

    CloseMsgQueue(queue);
    StopPowerNotifications(notifications);
    if (m_hDone) {
        SetEvent(m_hDone);
    }
    return 1;
}

void CPowerMonitor::Start() {
    DWORD monitor = 1;
    ReadMonitorPowerStatus(&monitor);
    if (monitor == 0) {
        return;
    }
    if (m_hThread) {
        return;  // started and not yet stopped
    }
    m_bStop = 0;
    // Manual reset: once set, every later wait of the thread sees the stop.
    m_hStopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!m_hStopEvent) {
        LogMessage(W("Faile to create the notification thread"));
        return;
    }
    // The thread holds the module while it runs: a host that unloads the
    // module meanwhile unmaps it only once the thread has left its code.
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                            reinterpret_cast<LPCWSTR>(&kModuleAnchor), &m_hModule)) {
        m_hModule = nullptr;
    }
    m_hThread = CreateThread(nullptr, 0, ThreadProc, this, 0, nullptr);
    if (!m_hThread) {
        LogMessage(W("Faile to create the notification thread"));
        if (m_hModule) {
            FreeLibrary(m_hModule);
        }
        CloseStopEvent();
    }
}

void CPowerMonitor::CloseStopEvent() {
    CloseHandle(m_hStopEvent);
    m_hStopEvent = nullptr;
}

void CPowerMonitor::Stop() {
    if (!m_hThread) {
        return;
    }
    m_bStop = 1;
    SetEvent(m_hStopEvent);
    // The done event is the thread's last touch of this monitor. It comes
    // only at a normal end, and may not exist at all: without it, only the
    // thread's own end says that the thread is done with the monitor.
    const bool done = WaitForSingleObject(m_hDone, kDoneWaitMs) == WAIT_OBJECT_0;
    // Past the event a thread that holds the module still has to free it.
    // Its end is waited for too, so that the module is the host's alone once
    // the filter is: COM unloads it at the host's CoUninitialize, right after
    // the last release. That wait never happens inside an unload: while the
    // thread holds the module only process exit unloads it, and by then the
    // thread is gone. A thread that holds nothing is not waited for past the
    // event, since on Windows its exit takes the loader lock, which a stop
    // inside an unload holds.
    if (!done || m_hModule) {
        WaitForSingleObject(m_hThread, INFINITE);
    }
    CloseHandle(m_hThread);
    m_hThread = nullptr;
    // The thread is done with it: past the done event, or ended.
    CloseStopEvent();
}
