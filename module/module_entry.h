// The module's entry, its version line and its registration exports.
#pragma once

#include <windows.h>

// Writes "ATTACH: path vA,BB,CCCC,D" at DLL_PROCESS_ATTACH and the DETACH
// line at DLL_PROCESS_DETACH, from the module's file version; nothing for
// other reasons, or when the module has no version information.
void LogModuleVersion(HINSTANCE hInstance, DWORD dwReason);

EXTERN_C BOOL WINAPI DllMain(HINSTANCE hInstance, DWORD dwReason, LPVOID pvReserved);
STDAPI DllRegisterServer();
STDAPI DllUnregisterServer();
