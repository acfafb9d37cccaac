#include "msg_queue.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include <msgqueue.h>

namespace pal::ce {
namespace {

std::vector<BYTE> Copy(const void* data, DWORD size) {
    const BYTE* bytes = static_cast<const BYTE*>(data);
    return std::vector<BYTE>(bytes, bytes + size);
}

}  // namespace

MsgQueue::MsgQueue(DWORD flags, DWORD maxMessages, DWORD maxMessageBytes)
    : m_flags(flags), m_maxMessages(maxMessages), m_maxMessageBytes(maxMessageBytes) {}

void MsgQueue::Attach(bool reader) {
    ++(reader ? m_readers : m_writers);
}

void MsgQueue::Detach(bool reader) {
    --(reader ? m_readers : m_writers);
    Changed();  // a peer blocked on the other side may now be broken
}

bool MsgQueue::IsBroken(bool reader) const {
    return (m_flags & MSGQUEUE_ALLOW_BROKEN) == 0 && (reader ? m_writers : m_readers) == 0;
}

void MsgQueue::Changed() {
    m_changed.notify_all();
    NotifySignalChange();
}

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
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout);
    bool waiting = timeout != 0;
    for (;;) {
        if (HasMessage()) {
            Message message;
            if (m_alert) {
                message = std::move(*m_alert);
                m_alert.reset();
            } else {
                message = std::move(m_messages.front());
                m_messages.pop_front();
            }
            const DWORD length = static_cast<DWORD>(message.data.size());
            const DWORD copied = std::min(length, size);
            std::memcpy(buffer, message.data.data(), copied);
            *bytesRead = copied;
            if (flags) *flags = message.flags;
            Changed();  // room for a writer
            return copied < length ? ERROR_INSUFFICIENT_BUFFER : ERROR_SUCCESS;
        }
        if (IsBroken(true)) return ERROR_PIPE_NOT_CONNECTED;
        if (!waiting) return ERROR_TIMEOUT;
        waiting = WaitForChange(hold, timeout, deadline);
    }
}

DWORD MsgQueue::Write(SignalHold& hold, const void* data, DWORD size, DWORD timeout, DWORD flags) {
    if (size > m_maxMessageBytes) return ERROR_INSUFFICIENT_BUFFER;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout);
    bool waiting = timeout != 0;
    for (;;) {
        if (IsBroken(false)) return ERROR_PIPE_NOT_CONNECTED;
        // An alert takes the alert slot when it is free; otherwise it queues as a plain message.
        if ((flags & MSGQUEUE_MSGALERT) != 0 && !m_alert) {
            m_alert = Message{Copy(data, size), MSGQUEUE_MSGALERT};
            Changed();
            return ERROR_SUCCESS;
        }
        if (!IsFull()) {
            m_messages.push_back(Message{Copy(data, size), 0});
            Changed();
            return ERROR_SUCCESS;
        }
        if (!waiting) return ERROR_TIMEOUT;
        waiting = WaitForChange(hold, timeout, deadline);
    }
}

MsgQueueEndpoint::MsgQueueEndpoint(std::shared_ptr<MsgQueue> queue, bool reader)
    : m_queue(std::move(queue)), m_reader(reader) {
    std::lock_guard<std::mutex> hold(SignalLock());
    m_queue->Attach(m_reader);
}

void MsgQueueEndpoint::Detach() {
    std::lock_guard<std::mutex> hold(SignalLock());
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

bool MsgQueueHandle::IsSignaled() const {
    const MsgQueue& queue = *m_endpoint.Queue();
    return m_endpoint.IsReader() ? queue.HasMessage() : !queue.IsFull();
}

}  // namespace pal::ce
