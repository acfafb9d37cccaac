// A queue registered for power notifications and the notifications read
// back from it, shared by the tests of the layer's power manager and of the
// system's power events it follows.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <windows.h>
#include <msgqueue.h>
#include <pm.h>
#include <widetext.h>

#include "queue_fixture.h"

namespace tavik::test {

// A read queue registered with the power manager for some notification codes;
// the registration ends before the queue closes.
class Registrant {
  public:
    explicit Registrant(DWORD codes, DWORD queueFlags = MSGQUEUE_ALLOW_BROKEN,
                        DWORD maxMessages = 0, DWORD maxMessageBytes = 1024)
        : m_queue(CreateReadQueue(queueFlags, maxMessages, maxMessageBytes)),
          m_notifications(RequestPowerNotifications(m_queue.get(), codes)) {}
    ~Registrant() { Stop(); }

    HANDLE Queue() const { return m_queue.get(); }
    HANDLE Notifications() const { return m_notifications; }
    BOOL Stop() {
        const BOOL stopped = m_notifications ? StopPowerNotifications(m_notifications) : TRUE;
        m_notifications = nullptr;
        return stopped;
    }
    BOOL CloseQueue() { return m_queue.Close(); }

  private:
    OwnedQueue m_queue;
    HANDLE m_notifications;
};

struct Notification {
    DWORD size = 0;
    DWORD message = 0;
    DWORD flags = 0;
    DWORD length = 0;
    std::basic_string<WCHAR> name;
};

// The next notification in the queue, or nothing when none waits.
inline std::optional<Notification> Next(HANDLE queue) {
    std::vector<BYTE> buffer(4096);
    DWORD bytesRead = 0;
    DWORD flags = 0;
    if (!ReadMsgQueue(queue, buffer.data(), static_cast<DWORD>(buffer.size()), &bytesRead, 0,
                      &flags))
        return std::nullopt;
    Notification n;
    n.size = bytesRead;
    if (bytesRead < offsetof(POWER_BROADCAST, SystemPowerState)) return n;
    std::memcpy(&n.message, buffer.data() + offsetof(POWER_BROADCAST, Message), sizeof(DWORD));
    std::memcpy(&n.flags, buffer.data() + offsetof(POWER_BROADCAST, Flags), sizeof(DWORD));
    std::memcpy(&n.length, buffer.data() + offsetof(POWER_BROADCAST, Length), sizeof(DWORD));
    const BYTE* name = buffer.data() + offsetof(POWER_BROADCAST, SystemPowerState);
    const size_t nameBytes =
        std::min<size_t>(n.length, bytesRead - offsetof(POWER_BROADCAST, SystemPowerState));
    std::basic_string<WCHAR> text(nameBytes / sizeof(WCHAR), W('\0'));
    std::memcpy(text.data(), name, text.size() * sizeof(WCHAR));
    if (!text.empty() && text.back() == W('\0')) text.pop_back();
    n.name = text;
    return n;
}

}  // namespace tavik::test
