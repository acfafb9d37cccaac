/*
 * Negotiates and keeps the connection between two pins. Connect picks candidate types through
 * AgreeMediaType and TryMediaTypes, and AttemptConnection checks one, stores the peer and calls
 * its ReceiveConnection, where the same checks run from the other side. CompleteConnect then
 * closes the deal, and BreakConnect undoes it. While connected, m_Connected holds a reference to
 * the peer and m_mt the agreed type; both are changed under the lock passed to the constructor.
 */
#include <streams.h>

#include <cstring>
#include <new>

namespace {

// A refusal that says no more than "not this type": another failure of the
// same negotiation tells more.
bool IsPlainRefusal(HRESULT hr) {
    return hr == E_FAIL || hr == E_INVALIDARG || hr == VFW_E_TYPE_NOT_ACCEPTED ||
           hr == VFW_E_NO_ACCEPTABLE_TYPES;
}

// A pin's verdict on a type as the connection reports it: anything short of
// S_OK that tells nothing more is the type refused.
HRESULT AsAcceptance(HRESULT hr) {
    // S_FALSE and E_FAIL become VFW_E_TYPE_NOT_ACCEPTED, while E_OUTOFMEMORY passes through. The
    // result is either S_OK or a failure, so a refused type cannot slip through a caller's
    // SUCCEEDED test.
    return hr != S_OK && (SUCCEEDED(hr) || hr == E_FAIL || hr == E_INVALIDARG)
               ? VFW_E_TYPE_NOT_ACCEPTED
               : hr;
}

}  // namespace

CBasePin::CBasePin(LPCWSTR pObjectName, CBaseFilter* pFilter, CCritSec* pLock, HRESULT* phr,
                   LPCWSTR pName, PIN_DIRECTION dir)
    : CUnknown(pObjectName, NULL),
      m_pName(NULL),
      m_Connected(NULL),
      m_dir(dir),
      m_pLock(pLock),
      m_bRunTimeError(false),
      m_bCanReconnectWhenActive(false),
      m_bTryMyTypesFirst(false),
      m_pFilter(pFilter),
      m_pQSink(NULL),
      m_TypeVersion(1),
      m_tStart(0),
      m_tStop(0x7FFFFFFFFFFFFFFFLL),
      m_dRate(1.0) {
    if (pName != NULL) {
        const int cch = lstrlenW(pName) + 1;
        m_pName = new (std::nothrow) WCHAR[cch];
        if (m_pName != NULL) {
            lstrcpynW(m_pName, pName, cch);
        } else if (phr != NULL) {
            *phr = E_OUTOFMEMORY;
        }
    }
}

CBasePin::~CBasePin() {
    delete[] m_pName;
}

STDMETHODIMP CBasePin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (riid == IID_IPin) {
        return GetInterface(static_cast<IPin*>(this), ppv);
    }
    if (riid == IID_IQualityControl) {
        return GetInterface(static_cast<IQualityControl*>(this), ppv);
    }
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

// References to a pin are counted on its filter, so whoever holds a pin keeps the filter alive.
// Nothing here deletes the pin when a count runs out; its lifetime is the owner's business.
STDMETHODIMP_(ULONG) CBasePin::NonDelegatingAddRef() {
    return m_pFilter->AddRef();
}

STDMETHODIMP_(ULONG) CBasePin::NonDelegatingRelease() {
    return m_pFilter->Release();
}

STDMETHODIMP CBasePin::Connect(IPin* pReceivePin, const AM_MEDIA_TYPE* pmt) {
    CheckPointer(pReceivePin, E_POINTER);
    CAutoLock lock(m_pLock);
    if (m_Connected != NULL) {
        return VFW_E_ALREADY_CONNECTED;
    }
    if (!IsStopped() && !m_bCanReconnectWhenActive) {
        return VFW_E_NOT_STOPPED;
    }
    if (pmt == NULL) {
        return AgreeMediaType(pReceivePin, NULL);
    }
    HRESULT hr = S_OK;
    const CMediaType mt(*pmt, &hr);
    if (FAILED(hr)) {
        return hr;
    }
    return AgreeMediaType(pReceivePin, &mt);
}

HRESULT CBasePin::AttemptConnection(IPin* pReceivePin, const CMediaType* pmt) {
    CAutoLock lock(m_pLock);
    HRESULT hr = CheckConnect(pReceivePin);
    if (FAILED(hr)) {
        // BreakConnect runs even if no connection was made, here and after a refused type, so an
        // override has to cope with having nothing to undo.
        BreakConnect();
        return hr;
    }
    hr = AsAcceptance(CheckMediaType(pmt));
    if (hr == S_OK) {
        // Set before the later steps, so that SetMediaType and CompleteConnect already find the
        // peer in place; a failure in them leads to the release at the end.
        m_Connected = pReceivePin;
        m_Connected->AddRef();
        hr = SetMediaType(pmt);
        if (SUCCEEDED(hr)) {
            hr = pReceivePin->ReceiveConnection(this, pmt);
            if (SUCCEEDED(hr)) {
                hr = CompleteConnect(pReceivePin);
                if (SUCCEEDED(hr)) {
                    return hr;
                }
                // By now the peer has accepted and counts itself connected, so it has to be told
                // to let go. A failed ReceiveConnection needs no such call, as it undoes its own
                // work.
                pReceivePin->Disconnect();
            }
        }
    }
    BreakConnect();
    if (m_Connected != NULL) {
        m_Connected->Release();
        m_Connected = NULL;
    }
    return hr;
}

HRESULT CBasePin::TryMediaTypes(IPin* pReceivePin, const CMediaType* pmt, IEnumMediaTypes* pEnum) {
    HRESULT hr = pEnum->Reset();
    if (FAILED(hr)) {
        return hr;
    }
    // Keeps the last failure that says more than a refusal: types ending in E_FAIL, E_OUTOFMEMORY
    // and VFW_E_TYPE_NOT_ACCEPTED give E_OUTOFMEMORY. An empty list gives this starting value.
    HRESULT hrFailure = VFW_E_NO_ACCEPTABLE_TYPES;
    for (;;) {
        AM_MEDIA_TYPE* pMediaType = NULL;
        ULONG cFetched = 0;
        if (pEnum->Next(1, &pMediaType, &cFetched) != S_OK || cFetched != 1) {
            return hrFailure;
        }
        HRESULT hrCopy = S_OK;
        const CMediaType candidate(*pMediaType, &hrCopy);
        DeleteMediaType(pMediaType);
        hr = FAILED(hrCopy) ? hrCopy : VFW_E_TYPE_NOT_ACCEPTED;
        // A type that does not match the partial one asked for is passed over without calling the
        // peer, and counts as a plain refusal. With a NULL pmt each type is tried.
        if (SUCCEEDED(hrCopy) && (pmt == NULL || candidate.MatchesPartial(pmt))) {
            hr = AttemptConnection(pReceivePin, &candidate);
            if (SUCCEEDED(hr)) {
                return hr;
            }
        }
        if (!IsPlainRefusal(hr)) {
            hrFailure = hr;
        }
    }
}

HRESULT CBasePin::AgreeMediaType(IPin* pReceivePin, const CMediaType* pmt) {
    // A complete type leaves nothing to search for, so it is tried once and its own error is
    // returned.
    if (pmt != NULL && !pmt->IsPartiallySpecified()) {
        return AttemptConnection(pReceivePin, pmt);
    }
    HRESULT hrFailure = VFW_E_NO_ACCEPTABLE_TYPES;
    // This decides only whose list is read first: the receiver's, unless m_bTryMyTypesFirst is
    // set. Either way this pin makes the attempts, and a telling failure from the second list
    // replaces one from the first.
    IPin* const order[2] = {m_bTryMyTypesFirst ? static_cast<IPin*>(this) : pReceivePin,
                            m_bTryMyTypesFirst ? pReceivePin : static_cast<IPin*>(this)};
    for (IPin* pPin : order) {
        IEnumMediaTypes* pEnum = NULL;
        HRESULT hr = pPin->EnumMediaTypes(&pEnum);
        // A pin that cannot list its types (a sample grabber before its
        // output is connected) leaves the other pin's types to try; only a
        // failure of the types tried tells why the connection failed.
        if (FAILED(hr)) {
            continue;
        }
        hr = TryMediaTypes(pReceivePin, pmt, pEnum);
        pEnum->Release();
        if (SUCCEEDED(hr)) {
            return S_OK;
        }
        if (!IsPlainRefusal(hr)) {
            hrFailure = hr;
        }
    }
    return hrFailure;
}

// The passive half of a connection, called from the other pin's AttemptConnection. It stores and
// references the connector but does not call back to connect it, since that pin is already doing
// its own half.
STDMETHODIMP CBasePin::ReceiveConnection(IPin* pConnector, const AM_MEDIA_TYPE* pmt) {
    CheckPointer(pConnector, E_POINTER);
    CheckPointer(pmt, E_POINTER);
    CAutoLock lock(m_pLock);
    if (m_Connected != NULL) {
        return VFW_E_ALREADY_CONNECTED;
    }
    if (!IsStopped() && !m_bCanReconnectWhenActive) {
        return VFW_E_NOT_STOPPED;
    }
    HRESULT hr = CheckConnect(pConnector);
    if (FAILED(hr)) {
        BreakConnect();
        return hr;
    }
    const CMediaType mt(*pmt, &hr);
    if (SUCCEEDED(hr)) {
        hr = AsAcceptance(CheckMediaType(&mt));
    }
    if (hr != S_OK) {
        BreakConnect();
        return hr;
    }
    m_Connected = pConnector;
    m_Connected->AddRef();
    hr = SetMediaType(&mt);
    if (SUCCEEDED(hr)) {
        hr = CompleteConnect(pConnector);
        if (SUCCEEDED(hr)) {
            return S_OK;
        }
    }
    m_Connected->Release();
    m_Connected = NULL;
    BreakConnect();
    return hr;
}

STDMETHODIMP CBasePin::Disconnect() {
    CAutoLock lock(m_pLock);
    if (!IsStopped()) {
        return VFW_E_NOT_STOPPED;
    }
    return DisconnectInternal();
}

// Drops this side only; the peer keeps its reference until its own Disconnect is called. If
// BreakConnect fails, the pin stays connected. Locking and the test for a stopped filter are left
// to the caller.
HRESULT CBasePin::DisconnectInternal() {
    if (m_Connected == NULL) {
        return S_FALSE;
    }
    const HRESULT hr = BreakConnect();
    if (FAILED(hr)) {
        return hr;
    }
    m_Connected->Release();
    m_Connected = NULL;
    return S_OK;
}

STDMETHODIMP CBasePin::ConnectedTo(IPin** pPin) {
    CheckPointer(pPin, E_POINTER);
    IPin* pConnected = m_Connected;
    *pPin = pConnected;
    if (pConnected == NULL) {
        return VFW_E_NOT_CONNECTED;
    }
    pConnected->AddRef();
    return S_OK;
}

STDMETHODIMP CBasePin::ConnectionMediaType(AM_MEDIA_TYPE* pmt) {
    CheckPointer(pmt, E_POINTER);
    CAutoLock lock(m_pLock);
    // Disconnecting does not itself clear m_mt, so this test keeps an old type from being
    // reported. The copy can own a format block that the caller must free, while the zeroed type
    // below owns nothing.
    if (IsConnected()) {
        return CopyMediaType(pmt, &m_mt);
    }
    std::memset(pmt, 0, sizeof(*pmt));
    return VFW_E_NOT_CONNECTED;
}

STDMETHODIMP CBasePin::QueryPinInfo(PIN_INFO* pInfo) {
    CheckPointer(pInfo, E_POINTER);
    pInfo->pFilter = m_pFilter;
    if (m_pFilter != NULL) {
        m_pFilter->AddRef();
    }
    if (m_pName != NULL) {
        lstrcpynW(pInfo->achName, m_pName, MAX_PIN_NAME);
    } else {
        pInfo->achName[0] = 0;
    }
    pInfo->dir = m_dir;
    return S_OK;
}

STDMETHODIMP CBasePin::QueryDirection(PIN_DIRECTION* pPinDir) {
    CheckPointer(pPinDir, E_POINTER);
    *pPinDir = m_dir;
    return S_OK;
}

STDMETHODIMP CBasePin::QueryId(LPWSTR* Id) {
    return AMGetWideString(m_pName, Id);
}

STDMETHODIMP CBasePin::QueryAccept(const AM_MEDIA_TYPE* pmt) {
    CheckPointer(pmt, E_POINTER);
    HRESULT hr = S_OK;
    const CMediaType mt(*pmt, &hr);
    if (FAILED(hr)) {
        return hr;
    }
    hr = CheckMediaType(&mt);
    // A failed check reads as a plain no, S_FALSE, whereas a failure to copy the type is returned
    // above as an error.
    return FAILED(hr) ? S_FALSE : hr;
}

STDMETHODIMP CBasePin::EnumMediaTypes(IEnumMediaTypes** ppEnum) {
    CheckPointer(ppEnum, E_POINTER);
    *ppEnum = new (std::nothrow) CEnumMediaTypes(this, NULL);
    return *ppEnum != NULL ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP CBasePin::QueryInternalConnections(IPin** apPin, ULONG* nPin) {
    return E_NOTIMPL;
}

STDMETHODIMP CBasePin::EndOfStream() {
    return S_OK;
}

// Only records the values. Until the first call the segment runs from 0 to the largest 64-bit time
// at rate 1.0, which is to say without an end.
STDMETHODIMP CBasePin::NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) {
    m_tStart = tStart;
    m_tStop = tStop;
    m_dRate = dRate;
    return S_OK;
}

STDMETHODIMP CBasePin::Notify(IBaseFilter* pSender, Quality q) {
    return E_NOTIMPL;
}

STDMETHODIMP CBasePin::SetSink(IQualityControl* piqc) {
    CAutoLock lock(m_pLock);
    // Held without a reference, so the sink has to stay alive until it is replaced or cleared with
    // NULL.
    m_pQSink = piqc;
    return S_OK;
}

HRESULT CBasePin::SetMediaType(const CMediaType* pmt) {
    return m_mt.Set(*pmt);
}

HRESULT CBasePin::CheckConnect(IPin* pPin) {
    PIN_DIRECTION pd;
    const HRESULT hr = pPin->QueryDirection(&pd);
    if (FAILED(hr)) {
        return hr;
    }
    // Two inputs or two outputs cannot be joined. Both sides run this test, each against its own
    // direction.
    return pd == m_dir ? VFW_E_INVALID_DIRECTION : S_OK;
}
