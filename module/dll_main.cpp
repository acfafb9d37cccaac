// The module's entry: the filter table and the version line around the base
// classes' own entry, which comes last for every reason.
#include <streams.h>

#include "module_entry.h"
#include "source_filter_table.h"

EXTERN_C BOOL WINAPI DllMain(HINSTANCE hInstance, DWORD dwReason, LPVOID pvReserved) {
    if (dwReason == DLL_PROCESS_ATTACH) {
        g_SourceFilterTable.Clear();
    } else if (dwReason == DLL_PROCESS_DETACH) {
        CleanUpSourceFilterRecord();
    }
    if (dwReason == DLL_PROCESS_ATTACH || dwReason == DLL_PROCESS_DETACH) {
        LogModuleVersion(hInstance, dwReason);
    }
    return DllEntryPoint(hInstance, dwReason, pvReserved);
}
