/*
 * Gives the message queues their waiting, their events and their handle table. A handle leads
 * through LookupEndpoint to an endpoint, which checks the direction of the call and passes it to
 * its queue; the queue hands the core a callback that sleeps on g_changed. Changed updates the
 * event of each attached endpoint and wakes the sleepers. g_lock guards all of this, and a blocked
 * call gives it up only while it sleeps.
 */
#include "msg_queue.h"

#include <algorithm>
#include <atomic>
#include <map>

#include "module_singleton.h"

namespace pal::ce {
namespace {

SRWLOCK g_lock = SRWLOCK_INIT;
CONDITION_VARIABLE g_changed = CONDITION_VARIABLE_INIT;

using EndpointMap = std::map<HANDLE, std::shared_ptr<MsgQueueEndpoint>>;
std::atomic<EndpointMap*> g_endpoints{nullptr};

// Lives until exit: handles may still be closed while the process ends.
EndpointMap& Endpoints() {
    return ModuleSingleton(g_endpoints);
}

}  // namespace

LayerLock::LayerLock() {
    AcquireSRWLockExclusive(&g_lock);
}

LayerLock::~LayerLock() {
    ReleaseSRWLockExclusive(&g_lock);
}

// With a timeout of 50 at tick 1000 the deadline is 1050: a wake at 1020 returns true and the next
// sleep lasts at most 30, while a wake at 1050 returns false even if something changed.
bool LayerLock::WaitForChange(DWORD timeout, ULONGLONG deadline) {
    DWORD wait = INFINITE;
    if (timeout != INFINITE) {
        const ULONGLONG now = GetTickCount64();
        if (now >= deadline) return false;
        // Kept below INFINITE, so that a timed wait can't turn into an endless one.
        wait = static_cast<DWORD>(std::min<ULONGLONG>(deadline - now, INFINITE - 1));
    }
    // A timed-out sleep still holds the lock again; the caller tests its condition once more.
    SleepConditionVariableSRW(&g_changed, &g_lock, wait, 0);
    return timeout == INFINITE || GetTickCount64() < deadline;
}

void LayerLock::NotifyChange() {
    WakeAllConditionVariable(&g_changed);
}

// Taken once per call, so that repeated wakes don't extend the timeout. The 0 for INFINITE is
// never compared, as WaitForChange tests the timeout first.
ULONGLONG DeadlineAfter(DWORD timeout) {
    return timeout == INFINITE ? 0 : GetTickCount64() + timeout;
}

void MsgQueue::Attach(MsgQueueEndpoint* endpoint) {
    m_endpoints.push_back(endpoint);
    AddPeer(endpoint->IsReader());
    // Gives the new endpoint's event its first state: a writer's is set at once if the queue has
    // room.
    Changed();
}

void MsgQueue::Detach(MsgQueueEndpoint* endpoint) {
    // Taken off the list first, so that a later Changed doesn't reach this raw pointer.
    std::erase(m_endpoints, endpoint);
    RemovePeer(endpoint->IsReader());
}

void MsgQueue::Changed() {
    for (const MsgQueueEndpoint* endpoint : m_endpoints)
        endpoint->Show(endpoint->IsReader() ? HasMessage() : !IsFull());
    LayerLock::NotifyChange();
}

DWORD MsgQueue::Read(LayerLock& hold, void* buffer, DWORD size, DWORD* bytesRead, DWORD timeout,
                     DWORD* flags) {
    const ULONGLONG deadline = DeadlineAfter(timeout);
    return ReadMessage(buffer, size, bytesRead, timeout, flags,
                       [&] { return hold.WaitForChange(timeout, deadline); });
}

DWORD MsgQueue::Write(LayerLock& hold, const void* data, DWORD size, DWORD timeout, DWORD flags) {
    const ULONGLONG deadline = DeadlineAfter(timeout);
    return WriteMessage(data, size, timeout, flags,
                        [&] { return hold.WaitForChange(timeout, deadline); });
}

MsgQueueEndpoint::MsgQueueEndpoint(std::shared_ptr<MsgQueue> queue, bool reader, HANDLE event)
    : m_queue(std::move(queue)), m_reader(reader), m_event(event) {
    // Registers a raw pointer to this object, so the layer's lock must be held here too. Attach
    // already calls Show, which needs the members set; the parameter `queue` has been moved from.
    m_queue->Attach(this);
}

MsgQueueEndpoint::~MsgQueueEndpoint() {
    if (m_event) CloseHandle(m_event);
}

void MsgQueueEndpoint::Detach() {
    // A second call does nothing, so RemovePeer runs once for each endpoint.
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
    // The direction is tested before the attachment: a detached writer still gets
    // ERROR_ACCESS_DENIED here.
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
    // The endpoint takes over `own` and closes it in its destructor; `handle` is left to the
    // caller to close.
    Endpoints()[handle] = std::make_shared<MsgQueueEndpoint>(std::move(queue), reader, own);
    return handle;
}

// The shared pointer keeps the endpoint alive while a blocked call has released the lock, even if
// RemoveEndpoint takes it out of the table meanwhile.
std::shared_ptr<MsgQueueEndpoint> LookupEndpoint(HANDLE handle) {
    auto& endpoints = Endpoints();
    const auto found = endpoints.find(handle);
    return found == endpoints.end() ? nullptr : found->second;
}

// Only takes the entry out of the table: the caller still has to detach the endpoint, under the
// same lock, and close the handle.
std::shared_ptr<MsgQueueEndpoint> RemoveEndpoint(HANDLE handle) {
    auto& endpoints = Endpoints();
    const auto found = endpoints.find(handle);
    if (found == endpoints.end()) return nullptr;
    std::shared_ptr<MsgQueueEndpoint> endpoint = std::move(found->second);
    endpoints.erase(found);
    return endpoint;
}

}  // namespace pal::ce
