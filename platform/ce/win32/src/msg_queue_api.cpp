// CreateMsgQueue and its family over the layer's queues: each function checks
// its arguments, calls one internal operation and sets the last error once.
#include <atomic>
#include <memory>

#include <msgqueue.h>

#include "module_singleton.h"
#include "msg_queue.h"
#include "pal/fault.h"
#include "queue_calls.h"

namespace {

using pal::ce::Fail;
using pal::ce::Finish;
using pal::ce::LayerLock;
using pal::ce::MsgQueue;

std::atomic<pal::ce::QueueNames<MsgQueue>*> g_names{nullptr};

// Under the layer's lock.
pal::ce::QueueNames<MsgQueue>& Names() {
    return pal::ce::ModuleSingleton(g_names);
}

HANDLE Insert(std::shared_ptr<MsgQueue> queue, BOOL readAccess, DWORD success) {
    HANDLE handle = pal::ce::InsertEndpoint(std::move(queue), readAccess != FALSE);
    return handle ? (SetLastError(success), handle) : Fail(ERROR_OUTOFMEMORY);
}

}  // namespace

CEAPI HANDLE WINAPI CreateMsgQueue(LPCWSTR lpszName, LPMSGQUEUEOPTIONS lpOptions) {
    if (!pal::ce::AreValidCreateArguments(lpszName, lpOptions))
        return Fail(ERROR_INVALID_PARAMETER);
    if (pal::fault::ShouldFail(pal::fault::Site::CreateMsgQueue)) return Fail(ERROR_OUTOFMEMORY);

    LayerLock hold;
    if (lpszName == nullptr)
        return Insert(std::make_shared<MsgQueue>(lpOptions->dwFlags, lpOptions->dwMaxMessages,
                                                 lpOptions->cbMaxMessage),
                      lpOptions->bReadAccess, 0);
    // A queue that exists keeps its own options; only the access of the new handle is taken.
    bool existed = false;
    auto queue = Names().Find(lpszName, *lpOptions, &existed);
    return Insert(std::move(queue), lpOptions->bReadAccess,
                  existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
}

CEAPI HANDLE WINAPI OpenMsgQueue(HANDLE hSrcProc, HANDLE hMsgQ, LPMSGQUEUEOPTIONS lpOptions) {
    if (!pal::ce::IsValidSize(lpOptions)) return Fail(ERROR_INVALID_PARAMETER);
    // Queues belong to the process that made them, so hSrcProc is not examined.
    LayerLock hold;
    auto source = pal::ce::LookupEndpoint(hMsgQ);
    if (!source) return Fail(ERROR_INVALID_HANDLE);
    return Insert(source->Queue(), lpOptions->bReadAccess, ERROR_SUCCESS);
}

CEAPI BOOL WINAPI ReadMsgQueue(HANDLE hMsgQ, LPVOID lpBuffer, DWORD cbBufferSize,
                               LPDWORD lpNumberOfBytesRead, DWORD dwTimeout, DWORD* pdwFlags) {
    if (!pal::ce::AreValidReadArguments(lpBuffer, cbBufferSize, lpNumberOfBytesRead))
        return Finish(ERROR_INVALID_PARAMETER);
    LayerLock hold;
    auto endpoint = pal::ce::LookupEndpoint(hMsgQ);
    if (!endpoint) return Finish(ERROR_INVALID_HANDLE);
    return Finish(
        endpoint->Read(hold, lpBuffer, cbBufferSize, lpNumberOfBytesRead, dwTimeout, pdwFlags));
}

CEAPI BOOL WINAPI WriteMsgQueue(HANDLE hMsgQ, LPVOID lpBuffer, DWORD cbDataSize, DWORD dwTimeout,
                                DWORD dwFlags) {
    if (!pal::ce::AreValidWriteArguments(lpBuffer, cbDataSize, dwFlags))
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
