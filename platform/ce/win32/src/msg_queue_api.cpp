// CreateMsgQueue and its family over the layer's queues: each function checks
// its arguments, calls one internal operation and sets the last error once.
#include <map>
#include <string>
#include <string_view>

#include <msgqueue.h>

#include "msg_queue.h"
#include "pal/fault.h"

namespace {

using pal::ce::LayerLock;
using pal::ce::MsgQueue;

constexpr DWORD kQueueFlags = MSGQUEUE_NOPRECOMMIT | MSGQUEUE_ALLOW_BROKEN;

using QueueName = std::basic_string<WCHAR>;

// Named queues, so that a second create with the same name reaches the same
// queue; a name's queue goes with its last handle. Under the layer's lock.
std::map<QueueName, std::weak_ptr<MsgQueue>>& Names() {
    static auto* names = new std::map<QueueName, std::weak_ptr<MsgQueue>>;
    return *names;
}

HANDLE Fail(DWORD error) {
    SetLastError(error);
    return nullptr;
}

BOOL Finish(DWORD error) {
    if (error == ERROR_SUCCESS) return TRUE;
    SetLastError(error);
    return FALSE;
}

bool IsValidSize(const MSGQUEUEOPTIONS* options) {
    return options != nullptr && options->dwSize == sizeof(MSGQUEUEOPTIONS);
}

std::shared_ptr<MsgQueue> NewQueue(const MSGQUEUEOPTIONS& options) {
    return std::make_shared<MsgQueue>(options.dwFlags, options.dwMaxMessages, options.cbMaxMessage);
}

// The queue of that name, made now when there is none; existed tells which.
std::shared_ptr<MsgQueue> NamedQueue(const QueueName& name, const MSGQUEUEOPTIONS& options,
                                     bool* existed) {
    auto& names = Names();
    std::erase_if(names,
                  [&](const auto& entry) { return entry.first != name && entry.second.expired(); });
    std::weak_ptr<MsgQueue>& entry = names[name];
    if (auto queue = entry.lock()) {
        *existed = true;
        return queue;
    }
    *existed = false;
    auto queue = NewQueue(options);
    entry = queue;
    return queue;
}

HANDLE Insert(std::shared_ptr<MsgQueue> queue, BOOL readAccess, DWORD success) {
    HANDLE handle = pal::ce::InsertEndpoint(std::move(queue), readAccess != FALSE);
    return handle ? (SetLastError(success), handle) : Fail(ERROR_OUTOFMEMORY);
}

}  // namespace

CEAPI HANDLE WINAPI CreateMsgQueue(LPCWSTR lpszName, LPMSGQUEUEOPTIONS lpOptions) {
    if (!IsValidSize(lpOptions) || (lpOptions->dwFlags & ~kQueueFlags) != 0 ||
        lpOptions->cbMaxMessage == 0)
        return Fail(ERROR_INVALID_PARAMETER);
    if (lpszName != nullptr && std::basic_string_view<WCHAR>(lpszName).size() >= MAX_PATH)
        return Fail(ERROR_INVALID_PARAMETER);
    if (pal::fault::ShouldFail(pal::fault::Site::CreateMsgQueue)) return Fail(ERROR_OUTOFMEMORY);

    LayerLock hold;
    if (lpszName == nullptr) return Insert(NewQueue(*lpOptions), lpOptions->bReadAccess, 0);
    // A queue that exists keeps its own options; only the access of the new handle is taken.
    bool existed = false;
    auto queue = NamedQueue(lpszName, *lpOptions, &existed);
    return Insert(std::move(queue), lpOptions->bReadAccess,
                  existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
}

CEAPI HANDLE WINAPI OpenMsgQueue(HANDLE hSrcProc, HANDLE hMsgQ, LPMSGQUEUEOPTIONS lpOptions) {
    if (!IsValidSize(lpOptions)) return Fail(ERROR_INVALID_PARAMETER);
    // Queues belong to the process that made them, so hSrcProc is not examined.
    LayerLock hold;
    auto source = pal::ce::LookupEndpoint(hMsgQ);
    if (!source) return Fail(ERROR_INVALID_HANDLE);
    return Insert(source->Queue(), lpOptions->bReadAccess, ERROR_SUCCESS);
}

CEAPI BOOL WINAPI ReadMsgQueue(HANDLE hMsgQ, LPVOID lpBuffer, DWORD cbBufferSize,
                               LPDWORD lpNumberOfBytesRead, DWORD dwTimeout, DWORD* pdwFlags) {
    if (lpBuffer == nullptr || cbBufferSize == 0 || lpNumberOfBytesRead == nullptr)
        return Finish(ERROR_INVALID_PARAMETER);
    LayerLock hold;
    auto endpoint = pal::ce::LookupEndpoint(hMsgQ);
    if (!endpoint) return Finish(ERROR_INVALID_HANDLE);
    return Finish(
        endpoint->Read(hold, lpBuffer, cbBufferSize, lpNumberOfBytesRead, dwTimeout, pdwFlags));
}

CEAPI BOOL WINAPI WriteMsgQueue(HANDLE hMsgQ, LPVOID lpBuffer, DWORD cbDataSize, DWORD dwTimeout,
                                DWORD dwFlags) {
    if (lpBuffer == nullptr || cbDataSize == 0 || (dwFlags & ~MSGQUEUE_MSGALERT) != 0)
        return Finish(ERROR_INVALID_PARAMETER);
    LayerLock hold;
    auto endpoint = pal::ce::LookupEndpoint(hMsgQ);
    if (!endpoint) return Finish(ERROR_INVALID_HANDLE);
    return Finish(endpoint->Write(hold, lpBuffer, cbDataSize, dwTimeout, dwFlags));
}

// Unlike Windows CE, CloseHandle on a queue handle only closes its event: the
// queue keeps the attachment until CloseMsgQueue.
CEAPI BOOL WINAPI CloseMsgQueue(HANDLE hMsgQ) {
    std::shared_ptr<pal::ce::MsgQueueEndpoint> endpoint;
    {
        LayerLock hold;
        endpoint = pal::ce::RemoveEndpoint(hMsgQ);
        if (!endpoint) return Finish(ERROR_INVALID_HANDLE);
        endpoint->Detach();
    }
    return CloseHandle(hMsgQ);
}
