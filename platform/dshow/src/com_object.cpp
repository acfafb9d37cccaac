/*
 * Implements the base of COM objects: a module-wide count of live objects and an identity that
 * works alone or aggregated. Calls on m_ownUnknown go to the NonDelegating methods, which do the
 * counting and interface lookup. m_pUnknown leads to the outer object if one was given, and
 * otherwise to m_ownUnknown.
 */
#include <streams.h>

#include <cstring>

LONG CBaseObject::m_cObjects = 0;

CBaseObject::CBaseObject(LPCWSTR pName) : m_pName(pName) {
    InterlockedIncrement(&m_cObjects);
}

CBaseObject::~CBaseObject() {
    InterlockedDecrement(&m_cObjects);
}

LONG CBaseObject::ObjectsActive() {
    // Exchanging 0 for 0 changes nothing and serves as an atomic read.
    return InterlockedCompareExchange(&m_cObjects, 0, 0);
}

// The reference count starts at 0, so the creator has to take the first reference.
CUnknown::CUnknown(LPCWSTR pName, LPUNKNOWN pUnk)
    : CBaseObject(pName),
      m_cRef(0),
      m_ownUnknown(this),
      m_pUnknown(pUnk != NULL ? pUnk : &m_ownUnknown) {}

CUnknown::CUnknown(LPCWSTR pName, LPUNKNOWN pUnk, HRESULT* phr) : CUnknown(pName, pUnk) {}

STDMETHODIMP CUnknown::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    CheckPointer(ppv, E_POINTER);
    if (riid == IID_IUnknown) {
        return GetInterface(&m_ownUnknown, ppv);
    }
    *ppv = NULL;
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CUnknown::NonDelegatingAddRef() {
    return static_cast<ULONG>(InterlockedIncrement(&m_cRef));
}

STDMETHODIMP_(ULONG) CUnknown::NonDelegatingRelease() {
    const LONG lRef = InterlockedDecrement(&m_cRef);
    if (lRef == 0) {
        // A destructor that passes the object around must not free it twice.
        m_cRef = 1;
        // With the count at 1, an AddRef and Release pair during destruction runs 1, 2, 1 and does
        // not reach 0 again.
        delete this;
        return 0;
    }
    return static_cast<ULONG>(lRef);
}

STDMETHODIMP CUnknown::OwnUnknown::QueryInterface(REFIID riid, void** ppv) {
    return m_pObject->NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP_(ULONG) CUnknown::OwnUnknown::AddRef() {
    return m_pObject->NonDelegatingAddRef();
}

STDMETHODIMP_(ULONG) CUnknown::OwnUnknown::Release() {
    return m_pObject->NonDelegatingRelease();
}

HRESULT GetInterface(LPUNKNOWN pUnk, void** ppv) {
    CheckPointer(ppv, E_POINTER);
    *ppv = pUnk;
    pUnk->AddRef();
    return S_OK;
}

HRESULT AMGetWideString(LPCWSTR psz, LPWSTR* ppszReturn) {
    CheckPointer(ppszReturn, E_POINTER);
    // A null source is copied as an empty string. For "abc", cch is 3 and 4 characters are
    // allocated, the last for the terminator.
    const SIZE_T cch = psz != NULL ? static_cast<SIZE_T>(lstrlenW(psz)) : 0;
    *ppszReturn = static_cast<LPWSTR>(CoTaskMemAlloc((cch + 1) * sizeof(WCHAR)));
    if (*ppszReturn == NULL) {
        return E_OUTOFMEMORY;
    }
    if (cch != 0) {
        std::memcpy(*ppszReturn, psz, cch * sizeof(WCHAR));
    }
    (*ppszReturn)[cch] = 0;
    return S_OK;
}
