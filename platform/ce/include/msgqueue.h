// Windows CE point-to-point message queues (coredll): a queue carries whole
// messages from its write handles to its read handles. A read handle is
// signalled while a message waits, a write handle while the queue has room.
#pragma once

#include <windows.h>

// The layer provides the CE services desktop systems lack; on Windows they are
// ordinary functions of the layer, not imports from coredll.
#ifdef _WIN32
#define CEAPI EXTERN_C
#else
#define CEAPI WINBASEAPI
#endif

// Flags of MSGQUEUEOPTIONS.dwFlags.
#define MSGQUEUE_NOPRECOMMIT 0x00000001u
#define MSGQUEUE_ALLOW_BROKEN 0x00000002u

// Flag of a message: the queue's single alert message, read before the others.
#define MSGQUEUE_MSGALERT 0x00000001u

typedef struct MSGQUEUEOPTIONS_OS {
    DWORD dwSize;         // sizeof(MSGQUEUEOPTIONS)
    DWORD dwFlags;        // MSGQUEUE_NOPRECOMMIT, MSGQUEUE_ALLOW_BROKEN
    DWORD dwMaxMessages;  // 0 for no limit
    DWORD cbMaxMessage;   // largest message in bytes, above 0
    BOOL bReadAccess;     // TRUE for a read handle, FALSE for a write handle
} MSGQUEUEOPTIONS, FAR *LPMSGQUEUEOPTIONS, *PMSGQUEUEOPTIONS;

// A new queue, or with a name that exists a new handle to that queue
// (GetLastError is then ERROR_ALREADY_EXISTS). Null on failure.
CEAPI HANDLE WINAPI CreateMsgQueue(LPCWSTR lpszName, LPMSGQUEUEOPTIONS lpOptions);
// A new handle to the queue behind hMsgQ, with the access lpOptions asks for.
CEAPI HANDLE WINAPI OpenMsgQueue(HANDLE hSrcProc, HANDLE hMsgQ, LPMSGQUEUEOPTIONS lpOptions);
// Takes one message. A buffer too small gets the message's first
// cbBufferSize bytes, the message is consumed and the call fails with
// ERROR_INSUFFICIENT_BUFFER.
CEAPI BOOL WINAPI ReadMsgQueue(HANDLE hMsgQ, LPVOID lpBuffer, DWORD cbBufferSize,
                               LPDWORD lpNumberOfBytesRead, DWORD dwTimeout, DWORD* pdwFlags);
CEAPI BOOL WINAPI WriteMsgQueue(HANDLE hMsgQ, LPVOID lpBuffer, DWORD cbDataSize, DWORD dwTimeout,
                                DWORD dwFlags);
CEAPI BOOL WINAPI CloseMsgQueue(HANDLE hMsgQ);
