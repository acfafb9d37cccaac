// The module's COM entry points. They share one source so that linking a
// module's DllMain, which calls DllEntryPoint, also brings in the exports
// DllGetClassObject and DllCanUnloadNow; on Windows the module's definition
// file names them instead.
#include <streams.h>

#include <new>

namespace {

// Server locks taken through IClassFactory::LockServer.
LONG g_cServerLocks = 0;

// The class factory of one template; it counts as a live object of the module.
class CClassFactory : public IClassFactory, public CBaseObject {
  public:
    explicit CClassFactory(const CFactoryTemplate* pTemplate)
        : CBaseObject(NAME("Class factory")), m_pTemplate(pTemplate), m_cRef(0) {}

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        CheckPointer(ppv, E_POINTER);
        if (riid == IID_IUnknown || riid == IID_IClassFactory) {
            return GetInterface(static_cast<IClassFactory*>(this), ppv);
        }
        *ppv = NULL;
        return E_NOINTERFACE;
    }

    STDMETHODIMP_(ULONG) AddRef() override {
        return static_cast<ULONG>(InterlockedIncrement(&m_cRef));
    }

    STDMETHODIMP_(ULONG) Release() override {
        const LONG lRef = InterlockedDecrement(&m_cRef);
        if (lRef == 0) {
            delete this;
        }
        return static_cast<ULONG>(lRef);
    }

    STDMETHODIMP CreateInstance(LPUNKNOWN pUnkOuter, REFIID riid, void** pv) override {
        CheckPointer(pv, E_POINTER);
        *pv = NULL;
        // An aggregated object hands its outer object only its own IUnknown.
        if (pUnkOuter != NULL && riid != IID_IUnknown) {
            return E_NOINTERFACE;
        }
        HRESULT hr = S_OK;
        CUnknown* pObj = m_pTemplate->CreateInstance(pUnkOuter, &hr);
        if (pObj == NULL) {
            return FAILED(hr) ? hr : E_OUTOFMEMORY;
        }
        if (FAILED(hr)) {
            delete pObj;
            return hr;
        }
        // The reference taken here keeps the object alive through the query;
        // the query's own reference is the caller's.
        pObj->NonDelegatingAddRef();
        hr = pObj->NonDelegatingQueryInterface(riid, pv);
        pObj->NonDelegatingRelease();
        return hr;
    }

    STDMETHODIMP LockServer(BOOL fLock) override {
        if (fLock) {
            InterlockedIncrement(&g_cServerLocks);
        } else {
            InterlockedDecrement(&g_cServerLocks);
        }
        return S_OK;
    }

  private:
    const CFactoryTemplate* const m_pTemplate;
    volatile LONG m_cRef;
};

void CallInitRoutines(BOOL bLoading) {
    for (int i = 0; i < g_cTemplates; ++i) {
        const CFactoryTemplate& t = g_Templates[i];
        if (t.m_lpfnInit != NULL) {
            t.m_lpfnInit(bLoading, t.m_ClsID);
        }
    }
}

}  // namespace

HINSTANCE g_hInst = NULL;

BOOL WINAPI DllEntryPoint(HINSTANCE hInstance, ULONG ulReason, LPVOID pv) {
    switch (ulReason) {
        case DLL_PROCESS_ATTACH:
            DisableThreadLibraryCalls(hInstance);
            g_hInst = hInstance;
            CallInitRoutines(TRUE);
            break;
        case DLL_PROCESS_DETACH:
            CallInitRoutines(FALSE);
            break;
        default:
            break;
    }
    return TRUE;
}

STDAPI DllGetClassObject(REFCLSID rClsID, REFIID riid, LPVOID* pv) {
    CheckPointer(pv, E_POINTER);
    *pv = NULL;
    if (riid != IID_IUnknown && riid != IID_IClassFactory) {
        return E_NOINTERFACE;
    }
    for (int i = 0; i < g_cTemplates; ++i) {
        const CFactoryTemplate* pT = &g_Templates[i];
        if (pT->IsClassID(rClsID)) {
            CClassFactory* pFactory = new (std::nothrow) CClassFactory(pT);
            if (pFactory == NULL) {
                return E_OUTOFMEMORY;
            }
            pFactory->AddRef();
            *pv = static_cast<IClassFactory*>(pFactory);
            return S_OK;
        }
    }
    return CLASS_E_CLASSNOTAVAILABLE;
}

STDAPI DllCanUnloadNow() {
    const bool bLocked = InterlockedCompareExchange(&g_cServerLocks, 0, 0) > 0;
    return !bLocked && CBaseObject::ObjectsActive() == 0 ? S_OK : S_FALSE;
}
