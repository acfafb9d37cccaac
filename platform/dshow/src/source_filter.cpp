/*
 * Keeps the output pins of a source filter in an array guarded by the filter's state lock. A
 * stream's constructor enters it through AddPin and its destructor takes it out through RemovePin,
 * so creating or deleting a stream is all that is needed. A pin's id is its array index plus one
 * in decimal, and FindPin turns that id back into the pin.
 */
#include <streams.h>

#include <new>

CSource::CSource(LPCWSTR pName, LPUNKNOWN lpunk, CLSID clsid, HRESULT* phr)
    : CSource(pName, lpunk, clsid) {}

CSource::CSource(LPCWSTR pName, LPUNKNOWN lpunk, CLSID clsid)
    : CBaseFilter(pName, lpunk, &m_cStateLock, clsid), m_iPins(0), m_paStreams(NULL) {}

CSource::~CSource() {
    // Each pin's destructor takes it out of the array.
    while (m_iPins != 0) {
        // Taking the last pin first leaves RemovePin no later entries to shift.
        delete m_paStreams[m_iPins - 1];
    }
}

int CSource::GetPinCount() {
    CAutoLock lock(&m_cStateLock);
    return m_iPins;
}

// The pin is returned without an added reference; FindPin adds one for its own caller.
CBasePin* CSource::GetPin(int n) {
    CAutoLock lock(&m_cStateLock);
    if (n < 0 || n >= m_iPins) {
        return NULL;
    }
    return m_paStreams[n];
}

HRESULT CSource::AddPin(CSourceStream* pStream) {
    CAutoLock lock(&m_cStateLock);
    // The old array stays in place until the new one is filled, so a failed allocation leaves the
    // pin list unchanged.
    CSourceStream** paStreams = new (std::nothrow) CSourceStream*[m_iPins + 1];
    if (paStreams == NULL) {
        return E_OUTOFMEMORY;
    }
    for (int i = 0; i < m_iPins; ++i) {
        paStreams[i] = m_paStreams[i];
    }
    paStreams[m_iPins] = pStream;
    delete[] m_paStreams;
    m_paStreams = paStreams;
    ++m_iPins;
    IncrementPinVersion();
    return S_OK;
}

// Later pins move down one place, so their ids change: with pins 1, 2 and 3, removing the second
// turns "3" into "2".
HRESULT CSource::RemovePin(CSourceStream* pStream) {
    CAutoLock lock(&m_cStateLock);
    for (int i = 0; i < m_iPins; ++i) {
        if (m_paStreams[i] == pStream) {
            for (int j = i + 1; j < m_iPins; ++j) {
                m_paStreams[j - 1] = m_paStreams[j];
            }
            if (--m_iPins == 0) {
                delete[] m_paStreams;
                m_paStreams = NULL;
            }
            IncrementPinVersion();
            return S_OK;
        }
    }
    return S_FALSE;
}

STDMETHODIMP CSource::FindPin(LPCWSTR Id, IPin** ppPin) {
    CheckPointer(ppPin, E_POINTER);
    *ppPin = NULL;
    CheckPointer(Id, E_POINTER);
    // A decimal number and nothing else.
    int number = 0;
    for (LPCWSTR p = Id; *p != 0; ++p) {
        // The bound is tested before each digit is added, so number stays at or below 1000009 and
        // cannot overflow.
        if (*p < '0' || *p > '9' || number > 100000) {
            return VFW_E_NOT_FOUND;
        }
        number = number * 10 + (*p - '0');
    }
    // "2" asks for index 1; "0" asks for index -1, which GetPin refuses.
    CBasePin* pPin = Id[0] != 0 ? GetPin(number - 1) : NULL;
    if (pPin == NULL) {
        return VFW_E_NOT_FOUND;
    }
    *ppPin = pPin;
    pPin->AddRef();
    return S_OK;
}

int CSource::FindPinNumber(IPin* iPin) {
    CAutoLock lock(&m_cStateLock);
    for (int i = 0; i < m_iPins; ++i) {
        if (static_cast<IPin*>(m_paStreams[i]) == iPin) {
            return i;
        }
    }
    return -1;
}
