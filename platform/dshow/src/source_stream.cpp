#include <streams.h>

CSourceStream::CSourceStream(LPCWSTR pObjectName, HRESULT* phr, CSource* pms, LPCWSTR pName)
    : CBaseOutputPin(pObjectName, pms, pms->pStateLock(), phr, pName), m_pFilter(pms) {
    // Written to phr only on failure, so an error already reported by the base constructor is not
    // replaced by success.
    const HRESULT hr = m_pFilter->AddPin(this);
    if (FAILED(hr) && phr != NULL) {
        *phr = hr;
    }
}

CSourceStream::~CSourceStream() {
    // The destructor loop of CSource relies on this call: without it the pin count would never
    // fall.
    m_pFilter->RemovePin(this);
}

HRESULT CSourceStream::Active() {
    CAutoLock lock(m_pFilter->pStateLock());
    if (m_pFilter->IsActive()) {
        return S_FALSE;
    }
    // An unconnected pin has nowhere to deliver to, so it gets no thread and does not keep the
    // filter from starting.
    if (!IsConnected()) {
        return S_OK;
    }
    HRESULT hr = CBaseOutputPin::Active();
    if (FAILED(hr)) {
        return hr;
    }
    // From here on each failure undoes the steps before it, so the pin does not stay active
    // without a worker.
    if (!Create()) {
        CBaseOutputPin::Inactive();
        return E_FAIL;
    }
    hr = Init();
    if (FAILED(hr)) {
        // The thread has ended after its failed start.
        Close();
        CBaseOutputPin::Inactive();
        return hr;
    }
    // Pausing already starts the delivery loop, so samples flow before the filter runs.
    return Pause();
}

HRESULT CSourceStream::Inactive() {
    CAutoLock lock(m_pFilter->pStateLock());
    if (!IsConnected()) {
        return S_OK;
    }
    // The base call comes first because it decommits the allocator: a worker blocked in
    // GetDeliveryBuffer then returns with a failure and gets to see the stop request. The other
    // way round, Stop could wait for a worker that never wakes.
    const HRESULT hr = CBaseOutputPin::Inactive();
    if (ThreadExists()) {
        Stop();
        Exit();
        // On the streaming thread itself the exit has let it go instead.
        Close();
    }
    return hr;
}

HRESULT CSourceStream::Request(Command com) {
    if (!IsWorker()) {
        return static_cast<HRESULT>(CallWorker(com));
    }
    switch (com) {
        case CMD_STOP:
            if (m_ownRequest != OWN_EXIT) {
                m_ownRequest = OWN_STOP;
            }
            return S_OK;
        case CMD_RUN:
        case CMD_PAUSE:
            // As from a client: only a run after a stop starts a new one.
            if (m_ownRequest == OWN_STOP) {
                m_ownRequest = OWN_RESTART;
            }
            return S_OK;
        case CMD_EXIT:
            m_ownRequest = OWN_EXIT;
            LetGo();
            return S_OK;
        default:
            return E_UNEXPECTED;
    }
}

CSourceStream::OwnRequest CSourceStream::TakeOwnRequest() {
    const OwnRequest own = m_ownRequest;
    if (own != OWN_EXIT) {
        m_ownRequest = OWN_NONE;
    }
    return own;
}

STDMETHODIMP CSourceStream::QueryId(LPWSTR* Id) {
    CheckPointer(Id, E_POINTER);
    // The index becomes a number from 1, as FindPin expects: index 0 gives "1". A pin not in the
    // array yields -1 + 1 = 0 and is refused below.
    const int number = m_pFilter->FindPinNumber(this) + 1;
    if (number < 1) {
        return VFW_E_NOT_FOUND;
    }
    *Id = static_cast<LPWSTR>(CoTaskMemAlloc(sizeof(WCHAR) * 12));
    // Twelve characters hold the longest 32-bit decimal, sign and terminator included. The caller
    // frees the string with CoTaskMemFree.
    if (*Id == NULL) {
        return E_OUTOFMEMORY;
    }
    wsprintfW(*Id, W("%d"), number);
    return S_OK;
}

// Only looks at the request: it stays pending until Reply, and pCom is left untouched when there
// is none.
BOOL CSourceStream::CheckRequest(Command* pCom) {
    DWORD dwParam = 0;
    const BOOL bPending = CAMThread::CheckRequest(&dwParam);
    if (bPending && pCom != NULL) {
        *pCom = static_cast<Command>(dwParam);
    }
    return bPending;
}

DWORD CSourceStream::ThreadProc() {
    IUnknown* pFilter = m_pFilter->GetOwner();
    pFilter->AddRef();
    const DWORD dwResult = ServeRequests();
    // May delete this pin: nothing of it is touched after.
    pFilter->Release();
    return dwResult;
}

DWORD CSourceStream::ServeRequests() {
    m_ownRequest = OWN_NONE;
    Command com;
    do {
        com = GetRequest();
        if (com != CMD_INIT) {
            Reply(static_cast<DWORD>(E_UNEXPECTED));
        }
    } while (com != CMD_INIT);

    HRESULT hr = OnThreadCreate();
    if (FAILED(hr)) {
        OnThreadDestroy();
        Reply(static_cast<DWORD>(hr));
        return 1;
    }
    Reply(S_OK);

    for (;;) {
        com = GetRequest();
        switch (com) {
            case CMD_EXIT:
                OnThreadDestroy();
                Reply(S_OK);
                return 0;
            case CMD_RUN:
            case CMD_PAUSE: {
                Reply(S_OK);
                OwnRequest own = OWN_RESTART;
                while (own == OWN_RESTART) {
                    DoBufferProcessingLoop();
                    own = TakeOwnRequest();
                }
                if (own == OWN_EXIT) {
                    OnThreadDestroy();
                    return 0;
                }
                break;
            }
            case CMD_STOP:
                Reply(S_OK);
                break;
            default:
                Reply(static_cast<DWORD>(E_NOTIMPL));
                break;
        }
    }
}

HRESULT CSourceStream::DoBufferProcessingLoop() {
    OnThreadStartPlay();
    Command com;
    do {
        while (!RunEndingRequest(&com)) {
            IMediaSample* pSample = NULL;
            HRESULT hr = GetDeliveryBuffer(&pSample, NULL, NULL, 0);
            if (FAILED(hr)) {
                // Decommitted or not yet committed: a request is on its way.
                Sleep(1);
                continue;
            }
            hr = FillBuffer(pSample);
            if (hr == S_OK) {
                hr = Deliver(pSample);
                pSample->Release();
                if (hr != S_OK) {
                    return S_OK;
                }
            } else if (hr == S_FALSE) {
                pSample->Release();
                DeliverEndOfStream();
                return S_OK;
            } else {
                pSample->Release();
                DeliverEndOfStream();
                m_pFilter->NotifyEvent(EC_ERRORABORT, hr, 0);
                return hr;
            }
        }
        if (m_ownRequest != OWN_NONE) {
            return S_FALSE;
        }
        // Stop and exit end the run and are answered by ThreadProc; run and
        // pause only confirm the run in progress.
        if (com == CMD_RUN || com == CMD_PAUSE) {
            Reply(S_OK);
        } else if (com != CMD_STOP && com != CMD_EXIT) {
            Reply(static_cast<DWORD>(E_UNEXPECTED));
        }
    } while (com != CMD_STOP && com != CMD_EXIT);
    return S_FALSE;
}

BOOL CSourceStream::RunEndingRequest(Command* pCom) {
    return m_ownRequest != OWN_NONE || CheckRequest(pCom);
}

HRESULT CSourceStream::CheckMediaType(const CMediaType* pMediaType) {
    CAutoLock lock(m_pFilter->pStateLock());
    CMediaType mt;
    const HRESULT hr = GetMediaType(&mt);
    if (FAILED(hr)) {
        return hr;
    }
    // Accepts just the one type that the single-argument GetMediaType supplies, the same one
    // offered at position 0. A pin with several types needs its own version of both methods.
    return mt == *pMediaType ? S_OK : E_FAIL;
}

HRESULT CSourceStream::GetMediaType(int iPosition, CMediaType* pMediaType) {
    CAutoLock lock(m_pFilter->pStateLock());
    if (iPosition < 0) {
        return E_INVALIDARG;
    }
    if (iPosition > 0) {
        return VFW_S_NO_MORE_ITEMS;
    }
    return GetMediaType(pMediaType);
}
