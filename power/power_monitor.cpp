#include "power_monitor.h"

#include <cstddef>
#include <cstring>

#include <msgqueue.h>
#include <pm.h>
#include <widetext.h>

#include "log_message.h"
#include "mp3_reader.h"

namespace {

constexpr DWORD kQueueMessageBytes = 1024;
constexpr DWORD kReadBufferBytes = 4096;
constexpr DWORD kQueueWaitMs = 100;
constexpr DWORD kLoopPauseMs = 10;
constexpr DWORD kDoneWaitMs = 2000;
constexpr DWORD kWatchedNotifications = PBT_TRANSITION | PBT_RESUME;
constexpr DWORD kPowerOffStates = POWER_STATE_SUSPEND | POWER_STATE_UNATTENDED;

// Applies one notification to the power flag. Only transitions count; off
// states win over POWER_STATE_ON in the same transition. A message too short
// to hold its code and flags is dropped.
void FollowNotification(CMP3Reader* reader, const BYTE* message, DWORD size) {
    DWORD code = 0;
    DWORD flags = 0;
    if (size < offsetof(POWER_BROADCAST, Length)) return;
    std::memcpy(&code, message + offsetof(POWER_BROADCAST, Message), sizeof(code));
    std::memcpy(&flags, message + offsetof(POWER_BROADCAST, Flags), sizeof(flags));
    if (code != PBT_TRANSITION) return;
    if ((flags & kPowerOffStates) != 0) {
        reader->m_bPowerOn = 0;
        WCHAR line[64];
        wsprintfW(line, W("POWER_STATE_SUSPEND: %u"),
                  static_cast<unsigned>(reader->m_bPowerOn.load()));
        LogMessage(line);
    } else if ((flags & POWER_STATE_ON) != 0) {
        reader->m_bPowerOn = 1;
    }
}

}  // namespace

void ReadMonitorPowerStatus(DWORD* value) {
    *value = 1;
    HKEY key = nullptr;
    // Query access is asked for explicitly: Windows CE ignores the mask, desktop Windows needs it.
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, W("Software\\Kestrow\\DirectShow"), 0, KEY_QUERY_VALUE,
                      &key) != ERROR_SUCCESS)
        return;
    DWORD setting = 0;
    DWORD size = sizeof(setting);
    // The type is not examined; a shorter value fills only the low bytes.
    if (RegQueryValueExW(key, W("MonitorPowerStatus"), nullptr, nullptr,
                         reinterpret_cast<BYTE*>(&setting), &size) == ERROR_SUCCESS)
        *value = setting;
    RegCloseKey(key);
}

DWORD WINAPI PowerMonitorThread(LPVOID parameter) {
    CMP3Reader* reader = static_cast<CMP3Reader*>(parameter);
    reader->m_bPowerOn = 1;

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

    while (reader->m_bStopMonitor == 0) {
        const DWORD wait = WaitForSingleObject(queue, kQueueWaitMs);
        if (wait == WAIT_OBJECT_0 && reader->m_bStopMonitor == 0) {
            BYTE message[kReadBufferBytes];
            DWORD size = 0;
            DWORD flags = 0;
            // A message waits, so the read does not block.
            if (ReadMsgQueue(queue, message, sizeof(message), &size, INFINITE, &flags))
                FollowNotification(reader, message, size);
        }
        if (reader->m_bStopMonitor == 1) break;
        Sleep(kLoopPauseMs);
    }

    CloseMsgQueue(queue);
    StopPowerNotifications(notifications);
    if (reader->m_hMonitorDone) SetEvent(reader->m_hMonitorDone);
    return 1;
}

void CMP3Reader::StartPowerMonitor() {
    DWORD monitor = 1;
    ReadMonitorPowerStatus(&monitor);
    if (monitor == 0) return;
    if (m_hMonitorThread) return;  // started and not yet stopped
    m_bStopMonitor = 0;
    m_hMonitorThread = CreateThread(nullptr, 0, PowerMonitorThread, this, 0, nullptr);
    if (!m_hMonitorThread) LogMessage(W("Faile to create the notification thread"));
}

void CMP3Reader::StopPowerMonitor() {
    if (!m_hMonitorThread) return;
    m_bStopMonitor = 1;
    WaitForSingleObject(m_hMonitorDone, kDoneWaitMs);
    // The done event comes only at a normal end, and may not exist at all: the
    // thread's own end is what guarantees it no longer touches this reader.
    WaitForSingleObject(m_hMonitorThread, INFINITE);
    CloseHandle(m_hMonitorThread);
    m_hMonitorThread = nullptr;
}
