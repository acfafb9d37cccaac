// CreateMsgQueue and its family over the layer's queues: each function checks
// its arguments, calls one internal operation and sets the last error once.
#include <memory>
#include <mutex>

#include <msgqueue.h>

#include "msg_queue.h"
#include "pal/fault.h"
#include "queue_calls.h"

namespace {

using pal::ce::Fail;
using pal::ce::Finish;
using pal::ce::MsgQueue;
using pal::ce::MsgQueueHandle;

struct Names {
    std::mutex lock;  // taken before SignalLock(), never after
    pal::ce::QueueNames<MsgQueue> queues;
};

Names& QueueNames() {
    static Names* names = new Names;  // lives until exit, like the handle table
    return *names;
}

HANDLE InsertQueueHandle(std::shared_ptr<MsgQueue> queue, BOOL readAccess) {
    return pal::InsertHandle(
        std::make_shared<MsgQueueHandle>(std::move(queue), readAccess != FALSE));
}

}  // namespace

CEAPI HANDLE WINAPI CreateMsgQueue(LPCWSTR lpszName, LPMSGQUEUEOPTIONS lpOptions) {
    if (!pal::ce::AreValidCreateArguments(lpszName, lpOptions))
        return Fail(ERROR_INVALID_PARAMETER);
    if (pal::fault::ShouldFail(pal::fault::Site::CreateMsgQueue)) return Fail(ERROR_OUTOFMEMORY);

    if (lpszName == nullptr) {
        HANDLE handle = InsertQueueHandle(
            std::make_shared<MsgQueue>(lpOptions->dwFlags, lpOptions->dwMaxMessages,
                                       lpOptions->cbMaxMessage),
            lpOptions->bReadAccess);
        SetLastError(ERROR_SUCCESS);
        return handle;
    }
    // A queue that exists keeps its own options; only the access of the new handle is taken.
    Names& names = QueueNames();
    std::lock_guard<std::mutex> hold(names.lock);
    bool existed = false;
    auto queue = names.queues.Find(lpszName, *lpOptions, &existed);
    HANDLE handle = InsertQueueHandle(std::move(queue), lpOptions->bReadAccess);
    SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return handle;
}

CEAPI HANDLE WINAPI OpenMsgQueue(HANDLE hSrcProc, HANDLE hMsgQ, LPMSGQUEUEOPTIONS lpOptions) {
    if (!pal::ce::IsValidSize(lpOptions)) return Fail(ERROR_INVALID_PARAMETER);
    // Every handle belongs to this one process, so hSrcProc is not examined.
    auto source = pal::LookupHandleAs<MsgQueueHandle>(hMsgQ);
    if (!source) return Fail(ERROR_INVALID_HANDLE);
    return InsertQueueHandle(source->Endpoint().Queue(), lpOptions->bReadAccess);
}

CEAPI BOOL WINAPI ReadMsgQueue(HANDLE hMsgQ, LPVOID lpBuffer, DWORD cbBufferSize,
                               LPDWORD lpNumberOfBytesRead, DWORD dwTimeout, DWORD* pdwFlags) {
    if (!pal::ce::AreValidReadArguments(lpBuffer, cbBufferSize, lpNumberOfBytesRead))
        return Finish(ERROR_INVALID_PARAMETER);
    auto handle = pal::LookupHandleAs<MsgQueueHandle>(hMsgQ);
    if (!handle) return Finish(ERROR_INVALID_HANDLE);
    return Finish(
        handle->Endpoint().Read(lpBuffer, cbBufferSize, lpNumberOfBytesRead, dwTimeout, pdwFlags));
}

CEAPI BOOL WINAPI WriteMsgQueue(HANDLE hMsgQ, LPVOID lpBuffer, DWORD cbDataSize, DWORD dwTimeout,
                                DWORD dwFlags) {
    if (!pal::ce::AreValidWriteArguments(lpBuffer, cbDataSize, dwFlags))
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
