// Activation of in-process servers registered under HKEY_CLASSES_ROOT\CLSID.
#include <string>

#include <objbase.h>
#include <widetext.h>

#include "com_runtime.h"

namespace {

// The module path of the class's InprocServer32 key.
HRESULT ReadServerPath(REFCLSID clsid, std::u16string* path) {
    // 39 units hold the 38 characters and the terminator, so StringFromGUID2 cannot fail for lack
    // of room and its result needs no check.
    OLECHAR guid[39];
    StringFromGUID2(clsid, guid, 39);
    const std::u16string keyName = std::u16string(W("CLSID\\")) + guid + W("\\InprocServer32");
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, keyName.c_str(), 0, KEY_QUERY_VALUE, &key) !=
        ERROR_SUCCESS) {
        return REGDB_E_CLASSNOTREG;
    }
    DWORD type = REG_NONE;
    DWORD bytes = 0;
    // The first query passes no buffer and learns just the type and the size in bytes. A stored
    // "a.so" with its terminator takes 10 bytes, which makes the buffer below 6 units long.
    LONG status = RegQueryValueExW(key, nullptr, nullptr, &type, nullptr, &bytes);
    // One unit more than the value, so that an unterminated value ends too.
    std::u16string buffer(bytes / sizeof(OLECHAR) + 1, u'\0');
    if (status == ERROR_SUCCESS) {
        status = RegQueryValueExW(key, nullptr, nullptr, &type,
                                  reinterpret_cast<LPBYTE>(buffer.data()), &bytes);
    }
    RegCloseKey(key);
    // A key without a default value counts as an unregistered class. Other failures, and types
    // other than REG_SZ, are reported as a registry read error.
    if (status == ERROR_FILE_NOT_FOUND) return REGDB_E_CLASSNOTREG;
    if (status != ERROR_SUCCESS || type != REG_SZ) return REGDB_E_READREGDB;
    // Going through c_str() cuts the text at its first 0 unit, which drops the stored terminator
    // and the spare unit from the path.
    path->assign(buffer.c_str());
    return path->empty() ? REGDB_E_CLASSNOTREG : S_OK;
}

}  // namespace

WINOLEAPI CoGetClassObject(REFCLSID rclsid, DWORD dwClsContext, COSERVERINFO* pServerInfo,
                           REFIID riid, LPVOID* ppv) {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    if (!pal::com::ThreadHasCom()) return CO_E_NOTINITIALIZED;
    // There are no handlers and no local or remote servers here.
    if ((dwClsContext & CLSCTX_INPROC_SERVER) == 0) return REGDB_E_CLASSNOTREG;
    std::u16string path;
    const HRESULT registered = ReadServerPath(rclsid, &path);
    if (FAILED(registered)) return registered;
    const HRESULT hr = pal::com::GetServerClassObject(path, rclsid, riid, ppv);
    // The server's own code may have written to *ppv before failing; callers get null with every
    // failure.
    if (FAILED(hr)) *ppv = nullptr;
    return hr;
}

WINOLEAPI CoCreateInstance(REFCLSID rclsid, LPUNKNOWN pUnkOuter, DWORD dwClsContext, REFIID riid,
                           LPVOID* ppv) {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    IClassFactory* factory = nullptr;
    // The thread and context checks happen inside CoGetClassObject, so they are not repeated here.
    HRESULT hr = CoGetClassObject(rclsid, dwClsContext, nullptr, IID_IClassFactory,
                                  reinterpret_cast<void**>(&factory));
    if (FAILED(hr)) return hr;
    hr = factory->CreateInstance(pUnkOuter, riid, ppv);
    // The factory reference is given back whether or not creation succeeded; a created object is
    // held through *ppv alone.
    factory->Release();
    if (FAILED(hr)) *ppv = nullptr;
    return hr;
}

WINOLEAPI_(void) CoFreeUnusedLibraries(void) {
    pal::com::FreeUnusedServers();
}
