// CreateMsgQueue and its family over the layer's queues: each function checks
// its arguments, calls one internal operation and sets the last error once.
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <msgqueue.h>

#include "msg_queue.h"
#include "pal/fault.h"

namespace {

using pal::ce::MsgQueue;
using pal::ce::MsgQueueHandle;

constexpr DWORD kQueueFlags = MSGQUEUE_NOPRECOMMIT | MSGQUEUE_ALLOW_BROKEN;

// Named queues, so that a second create with the same name reaches the same
// queue; a name's queue goes with its last handle.
struct QueueNames {
    std::mutex lock;  // taken before SignalLock(), never after
    std::map<std::u16string, std::weak_ptr<MsgQueue>> queues;
};

QueueNames& Names() {
    static QueueNames* names = new QueueNames;  // lives until exit, like the handle table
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

HANDLE InsertQueueHandle(std::shared_ptr<MsgQueue> queue, BOOL readAccess) {
    return pal::InsertHandle(
        std::make_shared<MsgQueueHandle>(std::move(queue), readAccess != FALSE));
}

// The queue of that name, made now when there is none; existed tells which.
std::shared_ptr<MsgQueue> NamedQueue(const std::u16string& name, const MSGQUEUEOPTIONS& options,
                                     bool* existed) {
    auto& queues = Names().queues;
    std::erase_if(queues,
                  [&](const auto& entry) { return entry.first != name && entry.second.expired(); });
    std::weak_ptr<MsgQueue>& entry = queues[name];
    if (auto queue = entry.lock()) {
        *existed = true;
        return queue;
    }
    *existed = false;
    auto queue = NewQueue(options);
    entry = queue;
    return queue;
}

}  // namespace

CEAPI HANDLE WINAPI CreateMsgQueue(LPCWSTR lpszName, LPMSGQUEUEOPTIONS lpOptions) {
    if (!IsValidSize(lpOptions) || (lpOptions->dwFlags & ~kQueueFlags) != 0 ||
        lpOptions->cbMaxMessage == 0)
        return Fail(ERROR_INVALID_PARAMETER);
    if (lpszName != nullptr && std::u16string_view(lpszName).size() >= MAX_PATH)
        return Fail(ERROR_INVALID_PARAMETER);
    if (pal::fault::ShouldFail(pal::fault::Site::CreateMsgQueue)) return Fail(ERROR_OUTOFMEMORY);

    if (lpszName == nullptr) {
        HANDLE handle = InsertQueueHandle(NewQueue(*lpOptions), lpOptions->bReadAccess);
        SetLastError(ERROR_SUCCESS);
        return handle;
    }
    // A queue that exists keeps its own options; only the access of the new handle is taken.
    std::lock_guard<std::mutex> hold(Names().lock);
    bool existed = false;
    auto queue = NamedQueue(lpszName, *lpOptions, &existed);
    HANDLE handle = InsertQueueHandle(std::move(queue), lpOptions->bReadAccess);
    SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return handle;
}

CEAPI HANDLE WINAPI OpenMsgQueue(HANDLE hSrcProc, HANDLE hMsgQ, LPMSGQUEUEOPTIONS lpOptions) {
    if (!IsValidSize(lpOptions)) return Fail(ERROR_INVALID_PARAMETER);
    // Every handle belongs to this one process, so hSrcProc is not examined.
    auto source = pal::LookupHandleAs<MsgQueueHandle>(hMsgQ);
    if (!source) return Fail(ERROR_INVALID_HANDLE);
    return InsertQueueHandle(source->Endpoint().Queue(), lpOptions->bReadAccess);
}

CEAPI BOOL WINAPI ReadMsgQueue(HANDLE hMsgQ, LPVOID lpBuffer, DWORD cbBufferSize,
                               LPDWORD lpNumberOfBytesRead, DWORD dwTimeout, DWORD* pdwFlags) {
    if (lpBuffer == nullptr || cbBufferSize == 0 || lpNumberOfBytesRead == nullptr)
        return Finish(ERROR_INVALID_PARAMETER);
    auto handle = pal::LookupHandleAs<MsgQueueHandle>(hMsgQ);
    if (!handle) return Finish(ERROR_INVALID_HANDLE);
    return Finish(
        handle->Endpoint().Read(lpBuffer, cbBufferSize, lpNumberOfBytesRead, dwTimeout, pdwFlags));
}

CEAPI BOOL WINAPI WriteMsgQueue(HANDLE hMsgQ, LPVOID lpBuffer, DWORD cbDataSize, DWORD dwTimeout,
                                DWORD dwFlags) {
    if (lpBuffer == nullptr || cbDataSize == 0 || (dwFlags & ~MSGQUEUE_MSGALERT) != 0)
        return Finish(ERROR_INVALID_PARAMETER);
    auto handle = pal::LookupHandleAs<MsgQueueHandle>(hMsgQ);
    if (!handle) return Finish(ERROR_INVALID_HANDLE);
    return Finish(handle->Endpoint().Write(lpBuffer, cbDataSize, dwTimeout, dwFlags));
}

CEAPI BOOL WINAPI CloseMsgQueue(HANDLE hMsgQ) {
    auto handle = pal::LookupHandleAs<MsgQueueHandle>(hMsgQ);
    if (!handle) return Finish(ERROR_INVALID_HANDLE);
    // Detached now, not when the last waiter lets go of the object: peers see the close at once.
    handle->Endpoint().Detach();
    return CloseHandle(hMsgQ);
}
