// A COM server's two entries exported as the compiler names them, without a
// .def file: on 32-bit x86 stdcall-decorated (DllGetClassObject@12), which COM
// cannot find. The export check must refuse this DLL there.
#include <objbase.h>

STDAPI __declspec(dllexport) DllGetClassObject(REFCLSID, REFIID, LPVOID* ppv) {
    if (ppv != nullptr) *ppv = nullptr;
    return CLASS_E_CLASSNOTAVAILABLE;
}

STDAPI __declspec(dllexport) DllCanUnloadNow() {
    return S_OK;
}
