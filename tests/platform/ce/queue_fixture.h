// Queue options and handle ownership shared by the message queue and power
// notification tests.
#pragma once

#include <windows.h>
#include <msgqueue.h>

namespace tavik::test {

inline MSGQUEUEOPTIONS QueueOptions(DWORD flags, DWORD maxMessages, DWORD maxMessageBytes,
                                    BOOL readAccess) {
    MSGQUEUEOPTIONS options{};
    options.dwSize = sizeof(options);
    options.dwFlags = flags;
    options.dwMaxMessages = maxMessages;
    options.cbMaxMessage = maxMessageBytes;
    options.bReadAccess = readAccess;
    return options;
}

inline HANDLE CreateReadQueue(DWORD flags, DWORD maxMessages, DWORD maxMessageBytes) {
    MSGQUEUEOPTIONS options = QueueOptions(flags, maxMessages, maxMessageBytes, TRUE);
    return CreateMsgQueue(nullptr, &options);
}

inline HANDLE OpenQueue(HANDLE queue, BOOL readAccess) {
    MSGQUEUEOPTIONS options = QueueOptions(0, 0, 1, readAccess);
    return OpenMsgQueue(nullptr, queue, &options);
}

// Closes its queue handle, if it still holds one, when it goes.
class OwnedQueue {
  public:
    explicit OwnedQueue(HANDLE handle) : m_handle(handle) {}
    ~OwnedQueue() { Close(); }
    OwnedQueue(const OwnedQueue&) = delete;
    OwnedQueue& operator=(const OwnedQueue&) = delete;

    HANDLE get() const { return m_handle; }
    BOOL Close() {
        const BOOL closed = m_handle ? CloseMsgQueue(m_handle) : TRUE;
        m_handle = nullptr;
        return closed;
    }

  private:
    HANDLE m_handle;
};

// A new unnamed queue's read handle and a write handle on the same queue.
struct QueuePair {
    QueuePair(DWORD flags, DWORD maxMessages, DWORD maxMessageBytes)
        : reader(CreateReadQueue(flags, maxMessages, maxMessageBytes)),
          writer(OpenQueue(reader.get(), FALSE)) {}
    OwnedQueue reader;
    OwnedQueue writer;
};

}  // namespace tavik::test
