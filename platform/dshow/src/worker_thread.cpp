#include <streams.h>

namespace {

// An address inside the module that this code is linked into.
const char kModuleAnchor = 0;

}  // namespace

CAMThread::CAMThread()
    : m_EventSend(TRUE),
      m_EventComplete(FALSE),
      m_dwParam(0),
      m_dwReturnVal(0),
      m_hThread(NULL),
      m_dwThreadId(0),
      m_hLetGo(NULL),
      m_dwLetGoId(0),
      m_hModule(NULL) {}

CAMThread::~CAMThread() {
    // The last reference to the object went on the worker itself, which is
    // about to end: nobody is left to wait for it.
    LetGo();
    if (m_dwLetGoId.load() == GetCurrentThreadId()) {
        CloseHandle(m_hLetGo.exchange(NULL));
        m_dwLetGoId = 0;
    }
    Close();
}

BOOL CAMThread::Create() {
    CAutoLock lock(&m_AccessLock);
    if (ThreadExists() || m_EventSend == NULL || m_EventComplete == NULL) {
        return FALSE;
    }
    if (m_hLetGo.load() != NULL) {
        // A worker that was let go shares the events: it ends first.
        if (m_dwLetGoId.load() == GetCurrentThreadId()) {
            return FALSE;
        }
        CloseLetGo();
    }
    // The thread holds the module while it runs: a host that unloads the
    // module meanwhile unmaps it only once the thread has left its code.
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                            reinterpret_cast<LPCWSTR>(&kModuleAnchor), &m_hModule)) {
        m_hModule = NULL;
    }
    DWORD threadId = 0;
    const HANDLE hThread = CreateThread(NULL, 0, InitialThreadProc, this, 0, &threadId);
    if (hThread == NULL) {
        if (m_hModule != NULL) {
            FreeLibrary(m_hModule);
        }
        return FALSE;
    }
    // The worker calls out only on a request, which comes after this.
    m_dwThreadId = threadId;
    m_hThread = hThread;
    return TRUE;
}

DWORD CAMThread::CallWorker(DWORD dwParam) {
    CAutoLock lock(&m_AccessLock);
    const HANDLE hThread = m_hThread;
    if (hThread == NULL) {
        return static_cast<DWORD>(E_FAIL);
    }
    m_dwParam = dwParam;
    m_EventSend.Set();
    // A worker that ends without replying must not leave its client waiting.
    const HANDLE handles[] = {m_EventComplete, hThread};
    if (WaitForMultipleObjects(2, handles, FALSE, INFINITE) != WAIT_OBJECT_0) {
        m_EventSend.Reset();
        return static_cast<DWORD>(E_FAIL);
    }
    return m_dwReturnVal;
}

void CAMThread::Close() {
    if (IsWorker()) {
        LetGo();
        return;
    }
    const HANDLE hThread = m_hThread.exchange(NULL);
    if (hThread != NULL) {
        WaitForSingleObject(hThread, INFINITE);
        CloseHandle(hThread);
        m_dwThreadId = 0;
    }
    if (m_dwLetGoId.load() != GetCurrentThreadId()) {
        CloseLetGo();
    }
}

void CAMThread::LetGo() {
    if (!IsWorker()) {
        return;
    }
    m_hLetGo = m_hThread.exchange(NULL);
    m_dwLetGoId = m_dwThreadId.exchange(0);
}

void CAMThread::CloseLetGo() {
    const HANDLE hLetGo = m_hLetGo.exchange(NULL);
    if (hLetGo != NULL) {
        WaitForSingleObject(hLetGo, INFINITE);
        CloseHandle(hLetGo);
        m_dwLetGoId = 0;
    }
}

DWORD CAMThread::GetRequest() {
    m_EventSend.Wait();
    return m_dwParam;
}

BOOL CAMThread::CheckRequest(DWORD* pParam) {
    if (!m_EventSend.Check()) {
        return FALSE;
    }
    if (pParam != NULL) {
        *pParam = m_dwParam;
    }
    return TRUE;
}

void CAMThread::Reply(DWORD dw) {
    m_dwReturnVal = dw;
    m_EventSend.Reset();
    m_EventComplete.Set();
}

DWORD WINAPI CAMThread::InitialThreadProc(LPVOID pv) {
    CAMThread* pThread = static_cast<CAMThread*>(pv);
    const HMODULE hModule = pThread->m_hModule;
    const DWORD dwResult = pThread->ThreadProc();
    if (hModule != NULL) {
        FreeLibraryAndExitThread(hModule, dwResult);
    }
    return dwResult;
}
