/*
 * Blocks and wakes threads around the queue rules inherited from MsgQueueCore, which gets its wait
 * as a callback. An endpoint takes SignalLock() and passes the hold down through MsgQueue to
 * WaitForChange, which gives it up only while blocked. A successful read marks the reader as away,
 * and the next signal check on a reader handle clears that, which is what SystemSuspending waits
 * for.
 */
#include "msg_queue.h"

#include <chrono>

namespace pal::ce {

void MsgQueue::Changed() {
    m_changed.notify_all();
    NotifySignalChange();
}

// True is no proof of a change, since a condition variable may wake spuriously; callers must look
// at the queue again.
bool MsgQueue::WaitForChange(SignalHold& hold, DWORD timeout,
                             std::chrono::steady_clock::time_point deadline) {
    if (timeout == INFINITE) {
        m_changed.wait(hold);
        return true;
    }
    return m_changed.wait_until(hold, deadline) == std::cv_status::no_timeout;
}

DWORD MsgQueue::Read(SignalHold& hold, void* buffer, DWORD size, DWORD* bytesRead, DWORD timeout,
                     DWORD* flags) {
    // With INFINITE this lands about 49.7 days ahead, but WaitForChange tests timeout first and
    // never uses it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout);
    const DWORD result = ReadMessage(buffer, size, bytesRead, timeout, flags,
                                     [&] { return WaitForChange(hold, timeout, deadline); });
    // Set under the same hold that took the message, so a suspend wait can't find the queue empty
    // and the reader not yet away.
    if (result == ERROR_SUCCESS) m_readerAway = true;
    return result;
}

void MsgQueue::ReaderWaits() {
    if (!m_readerAway) return;
    m_readerAway = false;
    // Only the waits for the queue's own changes need to hear of it.
    m_changed.notify_all();
}

DWORD MsgQueue::Write(SignalHold& hold, const void* data, DWORD size, DWORD timeout, DWORD flags) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout);
    return WriteMessage(data, size, timeout, flags,
                        [&] { return WaitForChange(hold, timeout, deadline); });
}

MsgQueueEndpoint::MsgQueueEndpoint(std::shared_ptr<MsgQueue> queue, bool reader)
    : m_queue(std::move(queue)), m_reader(reader) {
    std::lock_guard<std::mutex> hold(SignalLock());
    m_queue->Attach(m_reader);
}

void MsgQueueEndpoint::Detach() {
    std::lock_guard<std::mutex> hold(SignalLock());
    // CloseMsgQueue detaches and the destructor does so again; the peer must be removed only once.
    if (!m_attached) return;
    m_attached = false;
    m_queue->Detach(m_reader);
}

DWORD MsgQueueEndpoint::Read(void* buffer, DWORD size, DWORD* bytesRead, DWORD timeout,
                             DWORD* flags) {
    if (!m_reader) return ERROR_ACCESS_DENIED;
    SignalHold hold(SignalLock());
    if (!m_attached) return ERROR_INVALID_HANDLE;
    return m_queue->Read(hold, buffer, size, bytesRead, timeout, flags);
}

DWORD MsgQueueEndpoint::Write(const void* data, DWORD size, DWORD timeout, DWORD flags) {
    if (m_reader) return ERROR_ACCESS_DENIED;
    SignalHold hold(SignalLock());
    if (!m_attached) return ERROR_INVALID_HANDLE;
    return m_queue->Write(hold, data, size, timeout, flags);
}

// Only waits look at a handle's signal: a reader's look is its coming back.
bool MsgQueueHandle::IsSignaled() const {
    MsgQueue& queue = *m_endpoint.Queue();
    if (!m_endpoint.IsReader()) return !queue.IsFull();
    // Changes the queue even when the answer is false, so SignalLock() must be held here.
    queue.ReaderWaits();
    return queue.HasMessage();
}

}  // namespace pal::ce
