// The main of every test program on Windows. Beside running GoogleTest it
// gives the process what each POSIX test process has: a registry of its own
// (HKEY_CURRENT_USER and HKEY_LOCAL_MACHINE lead to private keys, which go when
// the process ends; HKEY_CLASSES_ROOT stays the system's, where COM looks up
// classes), and standard output with plain line feeds for CTest. It also
// starts GoogleTest's watcher thread for the main thread before the tests.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

namespace {

// A key per process, under the real HKEY_CURRENT_USER; a leftover of an
// earlier process with the same id is cleared first.
class PrivateRegistry {
  public:
    PrivateRegistry()
        : m_path(L"Software\\Tavik\\Tests\\" + std::to_wstring(GetCurrentProcessId())) {
        RegDeleteTreeW(HKEY_CURRENT_USER, m_path.c_str());
        Override(HKEY_CURRENT_USER, L"\\HKCU");
        Override(HKEY_LOCAL_MACHINE, L"\\HKLM");
    }
    ~PrivateRegistry() {
        RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
        RegOverridePredefKey(HKEY_LOCAL_MACHINE, nullptr);
        RegDeleteTreeW(HKEY_CURRENT_USER, m_path.c_str());
    }
    PrivateRegistry(const PrivateRegistry&) = delete;
    PrivateRegistry& operator=(const PrivateRegistry&) = delete;

  private:
    void Override(HKEY root, const wchar_t* name) const {
        HKEY key = nullptr;
        if (RegCreateKeyExW(HKEY_CURRENT_USER, (m_path + name).c_str(), 0, nullptr, 0,
                            KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS) {
            std::fprintf(stderr, "no private registry key for the test process\n");
            std::exit(2);
        }
        RegOverridePredefKey(root, key);
        RegCloseKey(key);
    }

    const std::wstring m_path;
};

// On Windows GoogleTest keeps a thread's own data (its SCOPED_TRACE stack
// among it) with a watcher thread, which it starts at the thread's first use
// of that data. Started at the end of a short test process, that watcher can
// still be starting when the process exits, and 32-bit Wine then ends the
// process with SIGSEGV after all its tests passed. So the main thread's
// watcher starts before the tests, and the program waits until the new thread
// has attached, which a TLS callback of the program sees.
HANDLE g_threadAttached = nullptr;

void NTAPI OnThread(PVOID, DWORD reason, PVOID) {
    if (reason == DLL_THREAD_ATTACH && g_threadAttached != nullptr) SetEvent(g_threadAttached);
}

extern "C" __attribute__((section(".CRT$XLT"), used))
const PIMAGE_TLS_CALLBACK tavik_thread_attached = OnThread;

void StartWatcherThread() {
    g_threadAttached = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    { const testing::ScopedTrace firstUse(__FILE__, __LINE__, "the main thread's own data"); }
    if (g_threadAttached == nullptr ||
        WaitForSingleObject(g_threadAttached, 60000) != WAIT_OBJECT_0) {
        std::fprintf(stderr, "GoogleTest's watcher thread did not start\n");
        std::exit(2);
    }
}

}  // namespace

int main(int argc, char** argv) {
    _setmode(_fileno(stdout), _O_BINARY);
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    testing::InitGoogleTest(&argc, argv);
    StartWatcherThread();
    PrivateRegistry registry;
    return RUN_ALL_TESTS();
}
