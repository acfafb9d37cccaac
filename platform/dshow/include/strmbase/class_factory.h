// What a filter module builds on to be a COM in-process server: its table
// of factory templates, the DLL entry, the class factory behind
// DllGetClassObject and DllCanUnloadNow, and registration.
#pragma once

#include <windows.h>

#include <objbase.h>
#include <vfwmsgs.h>

#include "strmbase/com_object.h"
#include "strmbase/filter_setup.h"

// An object that must live inside an owner refuses to be created alone;
// registration counts that as success.
#define VFW_E_NEEDOWNER VFW_E_NEED_OWNER

typedef CUnknown*(CALLBACK* LPFNNewCOMObject)(LPUNKNOWN pUnkOuter, HRESULT* phr);
typedef void(CALLBACK* LPFNInitRoutine)(BOOL bLoading, const CLSID* rclsid);

// One class the module serves.
class CFactoryTemplate {
  public:
    const WCHAR* m_Name;
    const CLSID* m_ClsID;
    LPFNNewCOMObject m_lpfnNew;  // null: a class that is only registered
    LPFNInitRoutine m_lpfnInit;  // called at module attach (TRUE) and detach (FALSE)
    const AMOVIESETUP_FILTER* m_pAMovieSetup_Filter;

    BOOL IsClassID(REFCLSID rclsid) const { return IsEqualCLSID(*m_ClsID, rclsid); }
    CUnknown* CreateInstance(LPUNKNOWN pUnk, HRESULT* phr) const { return m_lpfnNew(pUnk, phr); }
};

// Defined by the module.
extern CFactoryTemplate g_Templates[];
extern int g_cTemplates;

// The module instance, recorded by DllEntryPoint at attach.
extern HINSTANCE g_hInst;

// Called by the module's DllMain for every reason.
BOOL WINAPI DllEntryPoint(HINSTANCE hInstance, ULONG ulReason, LPVOID pv);

// TRUE: writes each template's class keys, then lets a new instance of the
// class register itself through IAMovieSetup. FALSE: the instance
// unregisters itself, then the class keys go.
STDAPI AMovieDllRegisterServer2(BOOL bRegister);
