#include <streams.h>

namespace {

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" and its terminator.
constexpr int kGuidChars = 39;

LONG SetStringValue(HKEY hkey, LPCWSTR pValueName, LPCWSTR pData) {
    const DWORD cb = static_cast<DWORD>((lstrlenW(pData) + 1) * sizeof(WCHAR));
    return RegSetValueExW(hkey, pValueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(pData), cb);
}

// "CLSID\{...}" of the class.
void ClassKeyName(REFCLSID clsid, WCHAR (&achKey)[MAX_PATH]) {
    WCHAR achClsid[kGuidChars];
    StringFromGUID2(clsid, achClsid, kGuidChars);
    wsprintfW(achKey, W("CLSID\\%s"), achClsid);
}

// HKCR\CLSID\{clsid} = name; its InprocServer32 = module path, with
// ThreadingModel "Both".
HRESULT WriteClassKeys(const CFactoryTemplate& t, LPCWSTR pModulePath) {
    WCHAR achKey[MAX_PATH];
    ClassKeyName(*t.m_ClsID, achKey);
    HKEY hkClass = NULL;
    LONG lr = RegCreateKeyExW(HKEY_CLASSES_ROOT, achKey, 0, NULL, REG_OPTION_NON_VOLATILE,
                              KEY_WRITE, NULL, &hkClass, NULL);
    if (lr != ERROR_SUCCESS) {
        return HRESULT_FROM_WIN32(lr);
    }
    lr = SetStringValue(hkClass, NULL, t.m_Name != NULL ? t.m_Name : W(""));
    if (lr == ERROR_SUCCESS) {
        HKEY hkServer = NULL;
        lr = RegCreateKeyExW(hkClass, W("InprocServer32"), 0, NULL, REG_OPTION_NON_VOLATILE,
                             KEY_WRITE, NULL, &hkServer, NULL);
        if (lr == ERROR_SUCCESS) {
            lr = SetStringValue(hkServer, NULL, pModulePath);
            if (lr == ERROR_SUCCESS) {
                lr = SetStringValue(hkServer, W("ThreadingModel"), W("Both"));
            }
            RegCloseKey(hkServer);
        }
    }
    RegCloseKey(hkClass);
    return HRESULT_FROM_WIN32(lr);
}

// Deletes the subkeys of an open key, each tree from its leaves up.
HRESULT DeleteSubkeys(HKEY hkey) {
    for (;;) {
        WCHAR achName[MAX_PATH];
        DWORD cch = MAX_PATH;
        // Always the first: the one before it has just gone.
        LONG lr = RegEnumKeyExW(hkey, 0, achName, &cch, NULL, NULL, NULL, NULL);
        if (lr == ERROR_NO_MORE_ITEMS) {
            return S_OK;
        }
        if (lr != ERROR_SUCCESS) {
            return HRESULT_FROM_WIN32(lr);
        }
        HKEY hkChild = NULL;
        lr = RegOpenKeyExW(hkey, achName, 0, KEY_ALL_ACCESS, &hkChild);
        if (lr != ERROR_SUCCESS) {
            return HRESULT_FROM_WIN32(lr);
        }
        const HRESULT hr = DeleteSubkeys(hkChild);
        RegCloseKey(hkChild);
        if (FAILED(hr)) {
            return hr;
        }
        lr = RegDeleteKeyW(hkey, achName);
        if (lr != ERROR_SUCCESS) {
            return HRESULT_FROM_WIN32(lr);
        }
    }
}

// A key that cannot be opened counts as deleted.
HRESULT DeleteKeyTree(HKEY hkeyParent, LPCWSTR pName) {
    HKEY hkey = NULL;
    if (RegOpenKeyExW(hkeyParent, pName, 0, KEY_ALL_ACCESS, &hkey) != ERROR_SUCCESS) {
        return S_OK;
    }
    const HRESULT hr = DeleteSubkeys(hkey);
    RegCloseKey(hkey);
    if (FAILED(hr)) {
        return hr;
    }
    const LONG lr = RegDeleteKeyW(hkeyParent, pName);
    return lr == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(lr);
}

// A new instance of the class registers (Unregister, then Register) or
// unregisters itself. Objects that cannot be created alone, or do not set
// themselves up, have nothing to do; nor has a class no longer registered
// when it is unregistered.
HRESULT RunSetup(const CFactoryTemplate& t, BOOL bRegister) {
    const HRESULT hrInit = CoInitializeEx(NULL, 0);
    IAMovieSetup* pSetup = NULL;
    HRESULT hr = CoCreateInstance(*t.m_ClsID, NULL, CLSCTX_INPROC_SERVER, IID_IAMovieSetup,
                                  reinterpret_cast<void**>(&pSetup));
    if (SUCCEEDED(hr)) {
        hr = pSetup->Unregister();
        if (bRegister && SUCCEEDED(hr)) {
            hr = pSetup->Register();
        }
        pSetup->Release();
    } else if (hr == E_NOINTERFACE || hr == VFW_E_NEEDOWNER ||
               (!bRegister && hr == REGDB_E_CLASSNOTREG)) {
        hr = S_OK;
    }
    CoFreeUnusedLibraries();
    // Only a successful initialisation is ours to undo.
    if (SUCCEEDED(hrInit)) {
        CoUninitialize();
    }
    return hr;
}

HRESULT RegisterTemplates() {
    // GetModuleFileNameW of a null handle would name the program instead.
    if (g_hInst == NULL) {
        return E_UNEXPECTED;
    }
    WCHAR achModule[MAX_PATH];
    const DWORD cch = GetModuleFileNameW(g_hInst, achModule, MAX_PATH);
    if (cch == 0 || cch >= MAX_PATH) {
        // A cut path would register a file that does not exist.
        const DWORD err = GetLastError();
        return HRESULT_FROM_WIN32(err != ERROR_SUCCESS ? err : ERROR_INSUFFICIENT_BUFFER);
    }
    for (int i = 0; i < g_cTemplates; ++i) {
        const HRESULT hr = WriteClassKeys(g_Templates[i], achModule);
        if (FAILED(hr)) {
            return hr;
        }
    }
    HRESULT hr = S_OK;
    for (int i = 0; i < g_cTemplates; ++i) {
        if (g_Templates[i].m_lpfnNew != NULL) {
            hr = RunSetup(g_Templates[i], TRUE);
            if (FAILED(hr)) {
                return hr;
            }
        }
    }
    return hr;
}

HRESULT UnregisterTemplates() {
    for (int i = 0; i < g_cTemplates; ++i) {
        if (g_Templates[i].m_lpfnNew != NULL) {
            const HRESULT hr = RunSetup(g_Templates[i], FALSE);
            if (FAILED(hr)) {
                return hr;
            }
        }
    }
    for (int i = 0; i < g_cTemplates; ++i) {
        WCHAR achKey[MAX_PATH];
        ClassKeyName(*g_Templates[i].m_ClsID, achKey);
        const HRESULT hr = DeleteKeyTree(HKEY_CLASSES_ROOT, achKey);
        if (FAILED(hr)) {
            return hr;
        }
    }
    return S_OK;
}

}  // namespace

STDAPI AMovieDllRegisterServer2(BOOL bRegister) {
    return bRegister ? RegisterTemplates() : UnregisterTemplates();
}
