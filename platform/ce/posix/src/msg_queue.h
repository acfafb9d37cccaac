// The layer's message queues. Queue state lives under the kernel objects'
// signal lock, so that a queue handle's signal and the queue's content never
// disagree for a waiter; reads and writes that must wait block on the queue's
// own condition with that same lock.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include <windows.h>

#include "kernel_object.h"

namespace pal::ce {

using SignalHold = std::unique_lock<std::mutex>;

// MSGQUEUE_NOPRECOMMIT changes nothing here: messages are always allocated
// as they are written and freed as they are read.
class MsgQueue {
  public:
    MsgQueue(DWORD flags, DWORD maxMessages, DWORD maxMessageBytes);

    // The rest with SignalLock() held; Read and Write release it while they
    // wait. Both return a Win32 error code, ERROR_SUCCESS when done.
    bool HasMessage() const { return m_alert.has_value() || !m_messages.empty(); }
    bool IsFull() const { return m_maxMessages != 0 && m_messages.size() >= m_maxMessages; }
    void Attach(bool reader);
    void Detach(bool reader);
    DWORD Read(SignalHold& hold, void* buffer, DWORD size, DWORD* bytesRead, DWORD timeout,
               DWORD* flags);
    DWORD Write(SignalHold& hold, const void* data, DWORD size, DWORD timeout, DWORD flags);
    // Waits for a message to come or go or a peer to leave, until the deadline
    // (or for ever with INFINITE); false once the deadline has passed.
    bool WaitForChange(SignalHold& hold, DWORD timeout,
                       std::chrono::steady_clock::time_point deadline);

  private:
    struct Message {
        std::vector<BYTE> data;
        DWORD flags = 0;
    };

    // No peer on the other side, and the queue was not made to allow that.
    bool IsBroken(bool reader) const;
    void Changed();

    const DWORD m_flags;
    const DWORD m_maxMessages;
    const DWORD m_maxMessageBytes;
    std::optional<Message> m_alert;  // the one alert slot, read first
    std::deque<Message> m_messages;
    unsigned m_readers = 0;
    unsigned m_writers = 0;
    std::condition_variable m_changed;
};

// One reader's or writer's attachment to a queue; it detaches once, when
// closed or at the latest when it goes.
class MsgQueueEndpoint {
  public:
    MsgQueueEndpoint(std::shared_ptr<MsgQueue> queue, bool reader);
    ~MsgQueueEndpoint() { Detach(); }
    MsgQueueEndpoint(const MsgQueueEndpoint&) = delete;
    MsgQueueEndpoint& operator=(const MsgQueueEndpoint&) = delete;

    const std::shared_ptr<MsgQueue>& Queue() const { return m_queue; }
    bool IsReader() const { return m_reader; }
    void Detach();
    // Win32 error codes: ERROR_ACCESS_DENIED through the wrong kind of
    // endpoint, ERROR_INVALID_HANDLE once detached.
    DWORD Read(void* buffer, DWORD size, DWORD* bytesRead, DWORD timeout, DWORD* flags);
    DWORD Write(const void* data, DWORD size, DWORD timeout, DWORD flags);

  private:
    const std::shared_ptr<MsgQueue> m_queue;
    const bool m_reader;
    bool m_attached = true;  // guarded by SignalLock()
};

// A queue handle: signalled for a reader while a message waits, for a writer
// while the queue has room.
class MsgQueueHandle : public KernelObject {
  public:
    MsgQueueHandle(std::shared_ptr<MsgQueue> queue, bool reader)
        : m_endpoint(std::move(queue), reader) {}
    bool IsSignaled() const override;
    MsgQueueEndpoint& Endpoint() { return m_endpoint; }

  private:
    MsgQueueEndpoint m_endpoint;
};

}  // namespace pal::ce
