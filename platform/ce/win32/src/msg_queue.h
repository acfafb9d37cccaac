// The CE message queues on desktop Windows. Every queue handle is a
// manual-reset Win32 event of its own, which the layer sets while the handle's
// condition holds (a message waits, for a read handle; there is room, for a
// write handle), so that any Win32 wait works on it. All queue state, the
// handle table and the power manager's registrations live under one lock.
#pragma once

#include <memory>
#include <vector>

#include <windows.h>

#include "msg_queue_core.h"

namespace pal::ce {

// Holds the layer's lock for its lifetime. Blocked reads, writes and the
// power manager's waits all wait on the one condition that every change
// wakes, and test their own condition again.
class LayerLock {
  public:
    LayerLock();
    ~LayerLock();
    LayerLock(const LayerLock&) = delete;
    LayerLock& operator=(const LayerLock&) = delete;

    // Releases the lock while it waits for a change, until the deadline (a
    // GetTickCount64 value) or for ever with INFINITE; false once the
    // deadline has passed.
    bool WaitForChange(DWORD timeout, ULONGLONG deadline);
    static void NotifyChange();
};

ULONGLONG DeadlineAfter(DWORD timeout);

class MsgQueueEndpoint;

// MSGQUEUE_NOPRECOMMIT changes nothing here: messages are allocated as they
// are written and freed as they are read.
class MsgQueue : public MsgQueueCore {
  public:
    using MsgQueueCore::MsgQueueCore;

    // All with the layer's lock held. Read and Write return a Win32 error
    // code, ERROR_SUCCESS when done, and release the lock while they wait.
    void Attach(MsgQueueEndpoint* endpoint);
    void Detach(MsgQueueEndpoint* endpoint);
    DWORD Read(LayerLock& hold, void* buffer, DWORD size, DWORD* bytesRead, DWORD timeout,
               DWORD* flags);
    DWORD Write(LayerLock& hold, const void* data, DWORD size, DWORD timeout, DWORD flags);

  private:
    // Brings every handle's event in line with the queue and wakes the waiters.
    void Changed() override;

    std::vector<MsgQueueEndpoint*> m_endpoints;
};

// A reader's or a writer's attachment to a queue. It owns its event (null for
// the power manager's writers, which nobody waits on). Whoever takes it out of
// use detaches it, under the layer's lock, before letting it go.
class MsgQueueEndpoint {
  public:
    MsgQueueEndpoint(std::shared_ptr<MsgQueue> queue, bool reader, HANDLE event);
    ~MsgQueueEndpoint();
    MsgQueueEndpoint(const MsgQueueEndpoint&) = delete;
    MsgQueueEndpoint& operator=(const MsgQueueEndpoint&) = delete;

    // All with the layer's lock held.
    const std::shared_ptr<MsgQueue>& Queue() const { return m_queue; }
    bool IsReader() const { return m_reader; }
    bool IsAttached() const { return m_attached; }
    void Detach();
    void Show(bool signalled) const;
    // Win32 error codes: ERROR_ACCESS_DENIED through the wrong kind of
    // endpoint, ERROR_INVALID_HANDLE once detached.
    DWORD Read(LayerLock& hold, void* buffer, DWORD size, DWORD* bytesRead, DWORD timeout,
               DWORD* flags);
    DWORD Write(LayerLock& hold, const void* data, DWORD size, DWORD timeout, DWORD flags);

  private:
    const std::shared_ptr<MsgQueue> m_queue;
    const bool m_reader;
    const HANDLE m_event;
    bool m_attached = true;
};

// The queue handles handed out, by handle value; with the layer's lock held.
// Insert returns the new handle, an event that the endpoint signals through a
// handle of its own, or null when no event could be made.
HANDLE InsertEndpoint(std::shared_ptr<MsgQueue> queue, bool reader);
std::shared_ptr<MsgQueueEndpoint> LookupEndpoint(HANDLE handle);
std::shared_ptr<MsgQueueEndpoint> RemoveEndpoint(HANDLE handle);

}  // namespace pal::ce
