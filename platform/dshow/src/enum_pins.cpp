/*
 * Walks the pins of a filter by index and hands each one out with a reference for the caller.
 * Position and pin version are the enumerator's whole state; Next, Skip and Clone stop with an
 * error when AreWeOutOfSync reports a change, and Reset adopts the current version to start over.
 */
#include <streams.h>

#include <new>

CEnumPins::CEnumPins(CBaseFilter* pFilter, const CEnumPins* pEnumPins)
    : m_pFilter(pFilter),
      m_Position(pEnumPins != NULL ? pEnumPins->m_Position : 0),
      m_Version(pEnumPins != NULL ? pEnumPins->m_Version : pFilter->GetPinVersion()),
      m_cRef(1) {
    // The filter must outlive the enumerator, since pins and their count are read from it on later
    // calls.
    m_pFilter->AddRef();
}

CEnumPins::~CEnumPins() {
    m_pFilter->Release();
}

STDMETHODIMP CEnumPins::QueryInterface(REFIID riid, void** ppv) {
    CheckPointer(ppv, E_POINTER);
    if (riid == IID_IEnumPins || riid == IID_IUnknown) {
        return GetInterface(static_cast<IEnumPins*>(this), ppv);
    }
    *ppv = NULL;
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CEnumPins::AddRef() {
    return static_cast<ULONG>(InterlockedIncrement(&m_cRef));
}

STDMETHODIMP_(ULONG) CEnumPins::Release() {
    const LONG lRef = InterlockedDecrement(&m_cRef);
    if (lRef == 0) {
        delete this;
    }
    return static_cast<ULONG>(lRef);
}

STDMETHODIMP CEnumPins::Next(ULONG cPins, IPin** ppPins, ULONG* pcFetched) {
    CheckPointer(ppPins, E_POINTER);
    if (pcFetched != NULL) {
        *pcFetched = 0;
    } else if (cPins > 1) {
        // A caller that asks for several pins must pass pcFetched, or a partial result could not
        // be told.
        return E_INVALIDARG;
    }
    if (AreWeOutOfSync()) {
        return VFW_E_ENUM_OUT_OF_SYNC;
    }
    ULONG cFetched = 0;
    const int cTotal = m_pFilter->GetPinCount();
    while (cFetched < cPins && m_Position < cTotal) {
        CBasePin* pPin = m_pFilter->GetPin(m_Position++);
        if (pPin == NULL) {
            break;
        }
        ppPins[cFetched] = pPin;
        // This reference belongs to the caller, who has to release the pin.
        pPin->AddRef();
        ++cFetched;
    }
    if (pcFetched != NULL) {
        *pcFetched = cFetched;
    }
    // Asking for 4 pins when 2 are left stores 2 and returns S_FALSE.
    return cFetched == cPins ? S_OK : S_FALSE;
}

STDMETHODIMP CEnumPins::Skip(ULONG cPins) {
    if (AreWeOutOfSync()) {
        return VFW_E_ENUM_OUT_OF_SYNC;
    }
    // With 5 pins and position 3, 2 are left: Skip(2) moves to 5, while Skip(3) returns S_FALSE
    // and leaves the position at 3.
    const ULONG cLeft = static_cast<ULONG>(m_pFilter->GetPinCount() - m_Position);
    if (cPins > cLeft) {
        return S_FALSE;
    }
    m_Position += static_cast<int>(cPins);
    return S_OK;
}

STDMETHODIMP CEnumPins::Reset() {
    m_Version = m_pFilter->GetPinVersion();
    m_Position = 0;
    return S_OK;
}

// The new enumerator starts with a count of 1, so it is handed over without a further AddRef.
STDMETHODIMP CEnumPins::Clone(IEnumPins** ppEnum) {
    CheckPointer(ppEnum, E_POINTER);
    if (AreWeOutOfSync()) {
        *ppEnum = NULL;
        return VFW_E_ENUM_OUT_OF_SYNC;
    }
    *ppEnum = new (std::nothrow) CEnumPins(m_pFilter, this);
    return *ppEnum != NULL ? S_OK : E_OUTOFMEMORY;
}
