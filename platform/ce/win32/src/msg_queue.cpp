#include "msg_queue.h"

#include <algorithm>
#include <cstring>
#include <map>

#include <msgqueue.h>

namespace pal::ce {
namespace {

SRWLOCK g_lock = SRWLOCK_INIT;
CONDITION_VARIABLE g_changed = CONDITION_VARIABLE_INIT;

// Lives until exit: handles may still be closed while the process ends.
std::map<HANDLE, std::shared_ptr<MsgQueueEndpoint>>& Endpoints() {
    static auto* endpoints = new std::map<HANDLE, std::shared_ptr<MsgQueueEndpoint>>;
    return *endpoints;
}

std::vector<BYTE> Copy(const void* data, DWORD size) {
    const BYTE* bytes = static_cast<const BYTE*>(data);
    return std::vector<BYTE>(bytes, bytes + size);
}

}  // namespace

LayerLock::LayerLock() {
    AcquireSRWLockExclusive(&g_lock);
}

LayerLock::~LayerLock() {
    ReleaseSRWLockExclusive(&g_lock);
}

bool LayerLock::WaitForChange(DWORD timeout, ULONGLONG deadline) {
    DWORD wait = INFINITE;
    if (timeout != INFINITE) {
        const ULONGLONG now = GetTickCount64();
        if (now >= deadline) return false;
        wait = static_cast<DWORD>(std::min<ULONGLONG>(deadline - now, INFINITE - 1));
    }
    // A timed-out sleep still holds the lock again; the caller tests its condition once more.
    SleepConditionVariableSRW(&g_changed, &g_lock, wait, 0);
    return timeout == INFINITE || GetTickCount64() < deadline;
}

void LayerLock::NotifyChange() {
    WakeAllConditionVariable(&g_changed);
}

ULONGLONG DeadlineAfter(DWORD timeout) {
    return timeout == INFINITE ? 0 : GetTickCount64() + timeout;
}

MsgQueue::MsgQueue(DWORD flags, DWORD maxMessages, DWORD maxMessageBytes)
    : m_flags(flags), m_maxMessages(maxMessages), m_maxMessageBytes(maxMessageBytes) {}

void MsgQueue::Attach(MsgQueueEndpoint* endpoint) {
    m_endpoints.push_back(endpoint);
    Changed();
}

void MsgQueue::Detach(MsgQueueEndpoint* endpoint) {
    std::erase(m_endpoints, endpoint);
    Changed();  // a peer blocked on the other side may now be broken
}

bool MsgQueue::IsBroken(bool reader) const {
    if ((m_flags & MSGQUEUE_ALLOW_BROKEN) != 0) return false;
    return std::none_of(m_endpoints.begin(), m_endpoints.end(),
                        [&](const MsgQueueEndpoint* peer) { return peer->IsReader() != reader; });
}

void MsgQueue::Changed() {
    for (const MsgQueueEndpoint* endpoint : m_endpoints)
        endpoint->Show(endpoint->IsReader() ? HasMessage() : !IsFull());
    LayerLock::NotifyChange();
}

DWORD MsgQueue::Read(LayerLock& hold, void* buffer, DWORD size, DWORD* bytesRead, DWORD timeout,
                     DWORD* flags) {
    const ULONGLONG deadline = DeadlineAfter(timeout);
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
        waiting = hold.WaitForChange(timeout, deadline);
    }
}

DWORD MsgQueue::Write(LayerLock& hold, const void* data, DWORD size, DWORD timeout, DWORD flags) {
    if (size > m_maxMessageBytes) return ERROR_INSUFFICIENT_BUFFER;
    const ULONGLONG deadline = DeadlineAfter(timeout);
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
        waiting = hold.WaitForChange(timeout, deadline);
    }
}

MsgQueueEndpoint::MsgQueueEndpoint(std::shared_ptr<MsgQueue> queue, bool reader, HANDLE event)
    : m_queue(std::move(queue)), m_reader(reader), m_event(event) {
    m_queue->Attach(this);
}

MsgQueueEndpoint::~MsgQueueEndpoint() {
    if (m_event) CloseHandle(m_event);
}

void MsgQueueEndpoint::Detach() {
    if (!m_attached) return;
    m_attached = false;
    m_queue->Detach(this);
}

void MsgQueueEndpoint::Show(bool signalled) const {
    if (!m_event) return;
    if (signalled) {
        SetEvent(m_event);
    } else {
        ResetEvent(m_event);
    }
}

DWORD MsgQueueEndpoint::Read(LayerLock& hold, void* buffer, DWORD size, DWORD* bytesRead,
                             DWORD timeout, DWORD* flags) {
    if (!m_reader) return ERROR_ACCESS_DENIED;
    if (!m_attached) return ERROR_INVALID_HANDLE;
    return m_queue->Read(hold, buffer, size, bytesRead, timeout, flags);
}

DWORD MsgQueueEndpoint::Write(LayerLock& hold, const void* data, DWORD size, DWORD timeout,
                              DWORD flags) {
    if (m_reader) return ERROR_ACCESS_DENIED;
    if (!m_attached) return ERROR_INVALID_HANDLE;
    return m_queue->Write(hold, data, size, timeout, flags);
}

HANDLE InsertEndpoint(std::shared_ptr<MsgQueue> queue, bool reader) {
    // The caller's handle and the endpoint's own one name the same event, so
    // that a CloseHandle by the caller never leaves the endpoint a stale handle.
    HANDLE handle = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!handle) return nullptr;
    HANDLE own = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &own, 0, FALSE,
                         DUPLICATE_SAME_ACCESS)) {
        CloseHandle(handle);
        return nullptr;
    }
    Endpoints()[handle] = std::make_shared<MsgQueueEndpoint>(std::move(queue), reader, own);
    return handle;
}

std::shared_ptr<MsgQueueEndpoint> LookupEndpoint(HANDLE handle) {
    auto& endpoints = Endpoints();
    const auto found = endpoints.find(handle);
    return found == endpoints.end() ? nullptr : found->second;
}

std::shared_ptr<MsgQueueEndpoint> RemoveEndpoint(HANDLE handle) {
    auto& endpoints = Endpoints();
    const auto found = endpoints.find(handle);
    if (found == endpoints.end()) return nullptr;
    std::shared_ptr<MsgQueueEndpoint> endpoint = std::move(found->second);
    endpoints.erase(found);
    return endpoint;
}

}  // namespace pal::ce
