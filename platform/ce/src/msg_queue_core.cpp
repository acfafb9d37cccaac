/*
 * Holds the rules by which messages enter and leave a queue, without knowing how a thread sleeps.
 * Reads and writes share one pattern: try, give up if the other side is gone or no time is left,
 * otherwise call the supplied wait and try again. Each success reports a change, which lets the
 * derived class wake the opposite side. The caller holds the queue's lock throughout, except
 * inside the wait.
 */
#include "msg_queue_core.h"

#include <algorithm>
#include <cstring>

#include <msgqueue.h>

namespace pal::ce {
namespace {

std::vector<BYTE> Copy(const void* data, DWORD size) {
    const BYTE* bytes = static_cast<const BYTE*>(data);
    return std::vector<BYTE>(bytes, bytes + size);
}

}  // namespace

MsgQueueCore::MsgQueueCore(DWORD flags, DWORD maxMessages, DWORD maxMessageBytes)
    : m_flags(flags), m_maxMessages(maxMessages), m_maxMessageBytes(maxMessageBytes) {}

void MsgQueueCore::AddPeer(bool reader) {
    ++(reader ? m_readers : m_writers);
}

void MsgQueueCore::RemovePeer(bool reader) {
    // Must match an earlier AddPeer, as the counts are unsigned and would wrap below zero.
    --(reader ? m_readers : m_writers);
    Changed();
}

bool MsgQueueCore::IsBroken(bool reader) const {
    return (m_flags & MSGQUEUE_ALLOW_BROKEN) == 0 && (reader ? m_writers : m_readers) == 0;
}

DWORD MsgQueueCore::ReadMessage(void* buffer, DWORD size, DWORD* bytesRead, DWORD timeout,
                                DWORD* flags, const Wait& wait) {
    bool waiting = timeout != 0;
    for (;;) {
        // Tested before IsBroken, so messages left behind by the last writer can still be read.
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
            // The message has already left the queue, so what does not fit is lost: 10 bytes read
            // into a buffer of 4 give 4 bytes, *bytesRead of 4 and ERROR_INSUFFICIENT_BUFFER.
            const DWORD copied = std::min(length, size);
            std::memcpy(buffer, message.data.data(), copied);
            *bytesRead = copied;
            if (flags) *flags = message.flags;
            Changed();  // room for a writer
            return copied < length ? ERROR_INSUFFICIENT_BUFFER : ERROR_SUCCESS;
        }
        if (IsBroken(true)) return ERROR_PIPE_NOT_CONNECTED;
        if (!waiting) return ERROR_TIMEOUT;
        // A false result still allows one more pass, so a message that came right at the deadline
        // is taken.
        waiting = wait();
    }
}

DWORD MsgQueueCore::WriteMessage(const void* data, DWORD size, DWORD timeout, DWORD flags,
                                 const Wait& wait) {
    if (size > m_maxMessageBytes) return ERROR_INSUFFICIENT_BUFFER;
    bool waiting = timeout != 0;
    for (;;) {
        // Tested before there is any talk of room and again after each wait, so a writer blocked
        // on a full queue fails once the last reader leaves.
        if (IsBroken(false)) return ERROR_PIPE_NOT_CONNECTED;
        // An alert takes the alert slot when it is free; otherwise it queues as a plain message.
        if ((flags & MSGQUEUE_MSGALERT) != 0 && !m_alert) {
            // The slot is outside m_maxMessages, so an alert gets in even when the queue is full.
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
        waiting = wait();
    }
}

}  // namespace pal::ce
