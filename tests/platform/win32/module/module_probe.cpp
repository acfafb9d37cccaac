// A library for the module tests, built stamped and unstamped: its DllMain
// and its static object report to the test program.
#include <windows.h>

#include <string>

#include "probe_journal.h"

namespace {

struct StaticObject {
    StaticObject() { ModuleProbeRecord(PROBE_NAME " construct", nullptr, nullptr); }
    ~StaticObject() { ModuleProbeRecord(PROBE_NAME " destruct", nullptr, nullptr); }
} g_staticObject;

const char* ReasonName(DWORD reason) {
    switch (reason) {
        case DLL_PROCESS_ATTACH:
            return "DLL_PROCESS_ATTACH";
        case DLL_PROCESS_DETACH:
            return "DLL_PROCESS_DETACH";
        case DLL_THREAD_ATTACH:
            return "DLL_THREAD_ATTACH";
        case DLL_THREAD_DETACH:
            return "DLL_THREAD_DETACH";
    }
    return "unknown reason";
}

}  // namespace

// As the filter module does, look the module's file up from inside DllMain.
extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    WCHAR fileName[MAX_PATH] = {};
    GetModuleFileNameW(instance, fileName, MAX_PATH);
    const std::string event = std::string(PROBE_NAME " DllMain(") + ReasonName(reason) +
                              (reserved ? ", set)" : ", null)");
    ModuleProbeRecord(event.c_str(), instance, fileName);
    return reason == DLL_PROCESS_ATTACH ? ModuleProbeAttachAnswer() : TRUE;
}

extern "C" int ModuleProbeAnswer(void) {
    return 42;
}

namespace {

DWORD WINAPI HeldThread(LPVOID release) {
    WaitForSingleObject(static_cast<HANDLE>(release), INFINITE);
    HMODULE self = nullptr;
    GetModuleHandleExW(
        GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
        reinterpret_cast<LPCWSTR>(&g_staticObject), &self);
    ModuleProbeRecord(PROBE_NAME " thread ends", self, nullptr);
    FreeLibraryAndExitThread(self, 7);
}

}  // namespace

// A thread of the library's own that holds it loaded until `release` is set,
// then frees it on its way out, as the filter module's threads do.
extern "C" HANDLE ModuleProbeStartHeldThread(HANDLE release) {
    HMODULE self = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                            reinterpret_cast<LPCWSTR>(&g_staticObject), &self))
        return nullptr;
    return CreateThread(nullptr, 0, HeldThread, release, 0, nullptr);
}
