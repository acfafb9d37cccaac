// What the CE queue and power functions do alike on every platform: their
// argument checks, how they report a result, the named queues and the
// broadcast message.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <msgqueue.h>

namespace pal::ce {

inline HANDLE Fail(DWORD error) {
    SetLastError(error);
    return nullptr;
}

// TRUE for ERROR_SUCCESS; otherwise FALSE with the error as the last error.
inline BOOL Finish(DWORD error) {
    if (error == ERROR_SUCCESS) return TRUE;
    SetLastError(error);
    return FALSE;
}

bool IsValidSize(const MSGQUEUEOPTIONS* options);
// CreateMsgQueue's options and name: the flags the queues know, a message
// size, and a name shorter than MAX_PATH.
bool AreValidCreateArguments(LPCWSTR name, const MSGQUEUEOPTIONS* options);
bool AreValidReadArguments(const void* buffer, DWORD size, const DWORD* bytesRead);
bool AreValidWriteArguments(const void* data, DWORD size, DWORD flags);

// Named queues, so that a second create with the same name reaches the same
// queue; a name's queue goes with its last handle. Under the caller's lock.
template <class Queue>
class QueueNames {
  public:
    // The queue of that name, made now when there is none; existed tells which.
    std::shared_ptr<Queue> Find(const std::basic_string<WCHAR>& name,
                                const MSGQUEUEOPTIONS& options, bool* existed) {
        std::erase_if(m_queues, [&](const auto& entry) {
            return entry.first != name && entry.second.expired();
        });
        std::weak_ptr<Queue>& entry = m_queues[name];
        if (auto queue = entry.lock()) {
            *existed = true;
            return queue;
        }
        *existed = false;
        auto queue =
            std::make_shared<Queue>(options.dwFlags, options.dwMaxMessages, options.cbMaxMessage);
        entry = queue;
        return queue;
    }

  private:
    std::map<std::basic_string<WCHAR>, std::weak_ptr<Queue>> m_queues;
};

// A POWER_BROADCAST as it goes into a queue: the fixed fields, then the name
// with its terminator.
std::vector<BYTE> MakeBroadcast(DWORD code, DWORD flags, const std::basic_string<WCHAR>& name);

}  // namespace pal::ce
