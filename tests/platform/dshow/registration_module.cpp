// A filter module for the registration test: three classes in its template
// table, DllMain handing over to DllEntryPoint, and the two registration
// exports handing over to AMovieDllRegisterServer2.
#include <streams.h>

#include <cstdlib>

#include "registration_module.h"

namespace tavik::test {
namespace {

// This is the one class in the table that offers IAMovieSetup. It has no pins, so creating it and
// registering it need no connection or media type.
class SetupFilter : public CBaseFilter {
  public:
    SetupFilter(LPUNKNOWN pUnk, HRESULT* phr)
        : CBaseFilter(NAME("Setup filter"), pUnk, &m_csFilter, kSetupFilterClsid, phr) {}

    int GetPinCount() override { return 0; }
    CBasePin* GetPin(int n) override { return NULL; }

    STDMETHODIMP Register() override {
        OutputDebugStringW(W("Register"));
        return CBaseFilter::Register();
    }
    STDMETHODIMP Unregister() override {
        OutputDebugStringW(W("Unregister"));
        return CBaseFilter::Unregister();
    }

    static CUnknown* WINAPI CreateInstance(LPUNKNOWN pUnk, HRESULT* phr) {
        return new SetupFilter(pUnk, phr);
    }

  private:
    CCritSec m_csFilter;
};

class PlainObject : public CUnknown {
  public:
    PlainObject(LPUNKNOWN pUnk, HRESULT* phr) : CUnknown(NAME("Plain object"), pUnk, phr) {}

    static CUnknown* WINAPI CreateInstance(LPUNKNOWN pUnk, HRESULT* phr) {
        return new PlainObject(pUnk, phr);
    }
};

// Creation fails in each case, with a null object and the reason in phr. With the variable unset,
// VFW_E_NEEDOWNER lets the registration carry on to the next class, while "80070005" becomes
// E_ACCESSDENIED and ends it.
CUnknown* WINAPI CreateOwnedObject(LPUNKNOWN pUnk, HRESULT* phr) {
    const char* failure = std::getenv(kCreationFailureVariable);
    *phr =
        failure != NULL ? static_cast<HRESULT>(std::strtoul(failure, NULL, 16)) : VFW_E_NEEDOWNER;
    return NULL;
}

const GUID kSetupFilter = kSetupFilterClsid;
const GUID kPlainObject = kPlainObjectClsid;
const GUID kOwnedObject = kOwnedObjectClsid;

}  // namespace
}  // namespace tavik::test

// The setup filter last: its result is the registration's.
CFactoryTemplate g_Templates[] = {
    {W("Owned object"), &tavik::test::kOwnedObject, tavik::test::CreateOwnedObject, NULL, NULL},
    {W("Plain object"), &tavik::test::kPlainObject, tavik::test::PlainObject::CreateInstance, NULL,
     NULL},
    {W("Setup filter"), &tavik::test::kSetupFilter, tavik::test::SetupFilter::CreateInstance, NULL,
     NULL},
};
// The base classes walk the table by this count, so it is computed from the array and follows any
// entry added or removed.
int g_cTemplates = sizeof(g_Templates) / sizeof(g_Templates[0]);

// DllEntryPoint keeps the module handle, from which registration later finds the path it writes
// under InprocServer32.
EXTERN_C BOOL WINAPI DllMain(HINSTANCE hInstance, DWORD dwReason, LPVOID pReserved) {
    return DllEntryPoint(hInstance, dwReason, pReserved);
}

STDAPI DllRegisterServer() {
    // With TRUE each class is first unregistered and then registered, so the setup filter reports
    // both calls, in that order.
    return AMovieDllRegisterServer2(TRUE);
}

STDAPI DllUnregisterServer() {
    return AMovieDllRegisterServer2(FALSE);
}
