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
    virtual ~CAMThread();
    CAMThread(const CAMThread&) = delete;
    CAMThread& operator=(const CAMThread&) = delete;

    // Starts the thread; FALSE when it already runs or cannot be started.
    BOOL Create();
    // Hands `dwParam` to the worker and returns its reply; E_FAIL when there
    // is no thread or it ended without replying.
    DWORD CallWorker(DWORD dwParam);
    // Waits for the thread to end and closes its handle.
    void Close();
    BOOL ThreadExists() const { return m_hThread.load() != NULL; }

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

    CAMEvent m_EventSend;      // manual reset: set while a request is pending
    CAMEvent m_EventComplete;  // auto reset: the reply is ready
    DWORD m_dwParam;
    DWORD m_dwReturnVal;
    std::atomic<HANDLE> m_hThread;
    // The module of this code, held by the running thread (see Create).
    HMODULE m_hModule;
};
