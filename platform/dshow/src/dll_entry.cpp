#include <streams.h>

HINSTANCE g_hInst = NULL;

namespace {

void CallInitRoutines(BOOL bLoading) {
    for (int i = 0; i < g_cTemplates; ++i) {
        const CFactoryTemplate& t = g_Templates[i];
        if (t.m_lpfnInit != NULL) {
            t.m_lpfnInit(bLoading, t.m_ClsID);
        }
    }
}

}  // namespace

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
