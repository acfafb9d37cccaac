// The layer's message queues. Queue state lives under the kernel objects'
// signal lock, so that a queue handle's signal and the queue's content never
// disagree for a waiter; reads and writes that must wait block on the queue's
// own condition with that same lock.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include <windows.h>

#include "kernel_object.h"
#include "msg_queue_core.h"

namespace pal::ce {

using SignalHold = std::unique_lock<std::mutex>;

// MSGQUEUE_NOPRECOMMIT changes nothing here: messages are always allocated
// as they are written and freed as they are read.
class MsgQueue : public MsgQueueCore {
  public:
    using MsgQueueCore::MsgQueueCore;

    // With SignalLock() held; Read and Write release it while they wait.
    // Both return a Win32 error code, ERROR_SUCCESS when done.
    void Attach(bool reader) { AddPeer(reader); }
    void Detach(bool reader) { RemovePeer(reader); }
    DWORD Read(SignalHold& hold, void* buffer, DWORD size, DWORD* bytesRead, DWORD timeout,
               DWORD* flags);
    DWORD Write(SignalHold& hold, const void* data, DWORD size, DWORD timeout, DWORD flags);
    // Waits for a message to come or go or a peer to leave, until the deadline
    // (or for ever with INFINITE); false once the deadline has passed.
    bool WaitForChange(SignalHold& hold, DWORD timeout,
                       std::chrono::steady_clock::time_point deadline);
    // With SignalLock() held. The reader has taken a message and has not yet
    // come back to wait on its queue (a reader acts on a message before its
    // next wait); a wait that looks at the queue, or the reader's leaving,
    // ends it.
    bool IsReaderAway() const { return m_readerAway; }
    void ReaderWaits();

  private:
    void Changed() override;

    std::condition_variable m_changed;
    bool m_readerAway = false;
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
    // With SignalLock() held.
    bool IsAttached() const { return m_attached; }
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
