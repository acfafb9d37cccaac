// CAMThread: a worker thread that its clients drive with requests, one at a
// time: CallWorker hands a request over and waits for the worker's Reply.
#pragma once

#include <windows.h>

#include <atomic>

#include "strmbase/sync.h"

class CAMThread {
  public:
    CAMThread();
    // Waits for the thread to end; the derived class must have told it to.
    // On a worker that has been let go, closes its handle without waiting.
    virtual ~CAMThread();
    CAMThread(const CAMThread&) = delete;
    CAMThread& operator=(const CAMThread&) = delete;

    // Starts the thread, once a worker that was let go has ended; FALSE
    // when it already runs or cannot be started, or when called on that
    // worker, which cannot wait for its own end.
    BOOL Create();
    // Hands `dwParam` to the worker and returns its reply; E_FAIL when there
    // is no thread or it ended without replying.
    DWORD CallWorker(DWORD dwParam);
    // Waits for the thread to end and closes its handle; on the worker
    // itself, lets it go instead.
    void Close();
    BOOL ThreadExists() const { return m_hThread.load() != NULL; }
    // Whether the caller is the worker: a call that the worker made to
    // others and that came back to its own client.
    BOOL IsWorker() const { return m_dwThreadId.load() == GetCurrentThreadId(); }
    // On the worker, which cannot wait for itself: from now on there is no
    // thread to call, and the worker leaves ThreadProc without another
    // request. Its handle is closed once it has ended, by the next Create or
    // Close, or by the destructor.
    void LetGo();

    // Worker side. A request stays pending from CallWorker until Reply, so
    // CheckRequest may look at it without taking it.
    DWORD GetRequest();
    BOOL CheckRequest(DWORD* pParam);
    void Reply(DWORD dw);

    // Serialises the clients' requests.
    CCritSec m_AccessLock;

  protected:
    virtual DWORD ThreadProc() = 0;

  private:
    static DWORD WINAPI InitialThreadProc(LPVOID pv);
    // Waits for a worker that was let go to end, and closes its handle.
    void CloseLetGo();

    CAMEvent m_EventSend;      // manual reset: set while a request is pending
    CAMEvent m_EventComplete;  // auto reset: the reply is ready
    DWORD m_dwParam;
    DWORD m_dwReturnVal;
    std::atomic<HANDLE> m_hThread;
    std::atomic<DWORD> m_dwThreadId;
    // A worker that was let go, until its handle is closed.
    std::atomic<HANDLE> m_hLetGo;
    std::atomic<DWORD> m_dwLetGoId;
    // The module of this code, held by the running thread (see Create).
    HMODULE m_hModule;
};
