/*
 * Gives a filter its default behaviour in a graph: it moves between stopped, paused and running by
 * calling its connected pins in turn, and it keeps the clock, name and graph it is given. The pins
 * come from GetPinCount and GetPin, and are walked by index for state changes and for lookup.
 * Going from stopped to running passes through Pause, so pins see Active before Run. Run holds the
 * lock passed to the constructor while Pause takes it again, so that lock must be recursive.
 */
#include <streams.h>

#include <new>

CBaseFilter::CBaseFilter(LPCWSTR pName, LPUNKNOWN pUnk, CCritSec* pLock, REFCLSID clsid)
    : CUnknown(pName, pUnk),
      m_State(State_Stopped),
      m_pClock(NULL),
      m_tStart(0),
      m_clsid(clsid),
      m_pLock(pLock),
      m_pName(NULL),
      m_pGraph(NULL),
      m_pSink(NULL),
      m_PinVersion(1) {}

CBaseFilter::CBaseFilter(LPCWSTR pName, LPUNKNOWN pUnk, CCritSec* pLock, REFCLSID clsid,
                         HRESULT* phr)
    : CBaseFilter(pName, pUnk, pLock, clsid) {}

// Only the clock has a reference to give back; the graph and the event sink were stored without
// one.
CBaseFilter::~CBaseFilter() {
    delete[] m_pName;
    if (m_pClock != NULL) {
        m_pClock->Release();
    }
}

STDMETHODIMP CBaseFilter::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (riid == IID_IBaseFilter) {
        return GetInterface(static_cast<IBaseFilter*>(this), ppv);
    }
    if (riid == IID_IMediaFilter) {
        return GetInterface(static_cast<IMediaFilter*>(this), ppv);
    }
    if (riid == IID_IPersist) {
        return GetInterface(static_cast<IPersist*>(this), ppv);
    }
    if (riid == IID_IAMovieSetup) {
        return GetInterface(static_cast<IAMovieSetup*>(this), ppv);
    }
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP CBaseFilter::GetClassID(CLSID* pClsID) {
    CheckPointer(pClsID, E_POINTER);
    *pClsID = m_clsid;
    return S_OK;
}

STDMETHODIMP CBaseFilter::Stop() {
    CAutoLock lock(m_pLock);
    HRESULT hr = S_OK;
    if (m_State != State_Stopped) {
        // Every connected pin is made inactive, even after one fails.
        const int cPins = GetPinCount();
        // The first failure is the one returned: pins answering S_OK, E_FAIL and E_ABORT give
        // E_FAIL. The filter ends up stopped in any case.
        for (int c = 0; c < cPins; ++c) {
            CBasePin* pPin = GetPin(c);
            if (pPin != NULL && pPin->IsConnected()) {
                const HRESULT hrPin = pPin->Inactive();
                if (FAILED(hrPin) && SUCCEEDED(hr)) {
                    hr = hrPin;
                }
            }
        }
    }
    m_State = State_Stopped;
    return hr;
}

STDMETHODIMP CBaseFilter::Pause() {
    CAutoLock lock(m_pLock);
    if (m_State == State_Stopped) {
        const int cPins = GetPinCount();
        for (int c = 0; c < cPins; ++c) {
            CBasePin* pPin = GetPin(c);
            if (pPin != NULL && pPin->IsConnected()) {
                // m_State changes only after the loop, so a failing pin leaves it at State_Stopped
                // and makes Run give up as well.
                const HRESULT hr = pPin->Active();
                if (FAILED(hr)) {
                    return hr;
                }
            }
        }
    }
    m_State = State_Paused;
    return S_OK;
}

STDMETHODIMP CBaseFilter::Run(REFERENCE_TIME tStart) {
    CAutoLock lock(m_pLock);
    m_tStart = tStart;
    if (m_State == State_Stopped) {
        // Through the virtual Pause: a derived filter sees the pause too.
        const HRESULT hr = Pause();
        if (FAILED(hr)) {
            return hr;
        }
    }
    // Coming from paused, the pins get Run alone, since Pause has already made them active. A call
    // while running stores the new m_tStart without telling the pins.
    if (m_State != State_Running) {
        const int cPins = GetPinCount();
        for (int c = 0; c < cPins; ++c) {
            CBasePin* pPin = GetPin(c);
            if (pPin != NULL && pPin->IsConnected()) {
                const HRESULT hr = pPin->Run(tStart);
                if (FAILED(hr)) {
                    return hr;
                }
            }
        }
    }
    m_State = State_Running;
    return S_OK;
}

// Answers at once, whatever dwMSecs allows, and takes no lock. The state changes write m_State
// last, so another thread sees the old state until the pins are done.
STDMETHODIMP CBaseFilter::GetState(DWORD dwMSecs, FILTER_STATE* State) {
    CheckPointer(State, E_POINTER);
    *State = m_State;
    return S_OK;
}

STDMETHODIMP CBaseFilter::SetSyncSource(IReferenceClock* pClock) {
    CAutoLock lock(m_pLock);
    // The new clock is referenced before the old one is released; if both are the same object, the
    // other order could drop its last reference. NULL removes the clock.
    if (pClock != NULL) {
        pClock->AddRef();
    }
    if (m_pClock != NULL) {
        m_pClock->Release();
    }
    m_pClock = pClock;
    return S_OK;
}

STDMETHODIMP CBaseFilter::GetSyncSource(IReferenceClock** pClock) {
    CheckPointer(pClock, E_POINTER);
    CAutoLock lock(m_pLock);
    if (m_pClock != NULL) {
        m_pClock->AddRef();
    }
    *pClock = m_pClock;
    return S_OK;
}

STDMETHODIMP CBaseFilter::EnumPins(IEnumPins** ppEnum) {
    CheckPointer(ppEnum, E_POINTER);
    *ppEnum = new (std::nothrow) CEnumPins(this, NULL);
    return *ppEnum != NULL ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP CBaseFilter::FindPin(LPCWSTR Id, IPin** ppPin) {
    CheckPointer(ppPin, E_POINTER);
    *ppPin = NULL;
    CheckPointer(Id, E_POINTER);
    CAutoLock lock(m_pLock);
    const int cPins = GetPinCount();
    for (int c = 0; c < cPins; ++c) {
        CBasePin* pPin = GetPin(c);
        // A pin's id is its name, the same string that CBasePin::QueryId hands out. Of two pins
        // with equal names the lower index wins, and a pin without a name is not found.
        if (pPin != NULL && pPin->Name() != NULL && lstrcmpW(pPin->Name(), Id) == 0) {
            *ppPin = pPin;
            pPin->AddRef();
            return S_OK;
        }
    }
    return VFW_E_NOT_FOUND;
}

STDMETHODIMP CBaseFilter::QueryFilterInfo(FILTER_INFO* pInfo) {
    CheckPointer(pInfo, E_POINTER);
    CAutoLock lock(m_pLock);
    if (m_pName != NULL) {
        lstrcpynW(pInfo->achName, m_pName, MAX_FILTER_NAME);
    } else {
        pInfo->achName[0] = 0;
    }
    pInfo->pGraph = m_pGraph;
    if (m_pGraph != NULL) {
        m_pGraph->AddRef();
    }
    return S_OK;
}

STDMETHODIMP CBaseFilter::JoinFilterGraph(IFilterGraph* pGraph, LPCWSTR pName) {
    CAutoLock lock(m_pLock);
    // The copy is made before anything changes, so running out of memory leaves the old name and
    // graph in place. For a name of three characters cch is 4, with the terminator.
    WCHAR* pNewName = NULL;
    if (pName != NULL) {
        const int cch = lstrlenW(pName) + 1;
        pNewName = new (std::nothrow) WCHAR[cch];
        if (pNewName == NULL) {
            return E_OUTOFMEMORY;
        }
        lstrcpynW(pNewName, pName, cch);
    }
    delete[] m_pName;
    m_pName = pNewName;

    // A NULL graph means that the filter is leaving. The sink is cleared along with it, so that
    // NotifyEvent stops sending to the old graph.
    m_pGraph = pGraph;
    m_pSink = NULL;
    if (m_pGraph != NULL) {
        // Not referenced: the graph holds the filter, not the other way round.
        IMediaEventSink* pSink = NULL;
        if (SUCCEEDED(
                m_pGraph->QueryInterface(IID_IMediaEventSink, reinterpret_cast<void**>(&pSink)))) {
            m_pSink = pSink;
            pSink->Release();
        }
    }
    return S_OK;
}

STDMETHODIMP CBaseFilter::QueryVendorInfo(LPWSTR* pVendorInfo) {
    return E_NOTIMPL;
}

// Setup data would go to the filter mapper, which this platform layer does
// not have; no filter of the system gives any.
STDMETHODIMP CBaseFilter::Register() {
    return GetSetupData() == NULL ? S_FALSE : E_NOTIMPL;
}

STDMETHODIMP CBaseFilter::Unregister() {
    return GetSetupData() == NULL ? S_FALSE : E_NOTIMPL;
}

HRESULT CBaseFilter::NotifyEvent(LONG EventCode, LONG_PTR EventParam1, LONG_PTR EventParam2) {
    IMediaEventSink* pSink = m_pSink;
    if (pSink == NULL) {
        return E_NOTIMPL;
    }
    // The receiver of EC_COMPLETE is told which filter has finished, so whatever the caller passed
    // as EventParam2 is replaced.
    if (EventCode == EC_COMPLETE) {
        EventParam2 = reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter*>(this));
    }
    return pSink->Notify(EventCode, EventParam1, EventParam2);
}
