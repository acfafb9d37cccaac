// Linked into test programs on Windows: the fault injection sites that our
// POSIX layer has inside its own functions, placed in front of the system's.
// A call to a DLL function goes through the program's import slot
// __imp_<name> (on x86, with the stdcall decoration, __imp__<name>@<bytes>);
// defining that slot here, in an object of the program, takes precedence
// over the import library's, so every call that the program's own code makes
// (the system's code and our base classes included, which test programs link
// statically) reaches the site first, and then the function that the DLL
// exports. Calls from inside other DLLs are not affected.
#include <objbase.h>
#include <windows.h>

#include <string>

#include <gtest/gtest.h>

#include "pal/fault.h"

namespace {

using pal::fault::ShouldFail;
using pal::fault::Site;

// The function that `module` exports as `name`, found once.
template <typename Function>
Function Real(const wchar_t* module, const char* name) {
    return reinterpret_cast<Function>(
        reinterpret_cast<void*>(GetProcAddress(LoadLibraryW(module), name)));
}

LPVOID WINAPI SiteCoTaskMemAlloc(SIZE_T cb) {
    static const auto real = Real<decltype(&::CoTaskMemAlloc)>(L"ole32.dll", "CoTaskMemAlloc");
    return ShouldFail(Site::TaskMemAlloc) ? nullptr : real(cb);
}

// As on POSIX, only a reallocation that grows a block is a site.
LPVOID WINAPI SiteCoTaskMemRealloc(LPVOID pv, SIZE_T cb) {
    static const auto real = Real<decltype(&::CoTaskMemRealloc)>(L"ole32.dll", "CoTaskMemRealloc");
    if (pv == nullptr) return SiteCoTaskMemAlloc(cb);
    IMalloc* allocator = nullptr;
    SIZE_T size = 0;
    if (SUCCEEDED(CoGetMalloc(1, &allocator))) {
        size = allocator->GetSize(pv);
        allocator->Release();
    }
    if (cb > size && ShouldFail(Site::TaskMemAlloc)) return nullptr;
    return real(pv, cb);
}

HANDLE WINAPI SiteCreateEventW(LPSECURITY_ATTRIBUTES attributes, BOOL manualReset,
                               BOOL initialState, LPCWSTR name) {
    static const auto real = Real<decltype(&::CreateEventW)>(L"kernel32.dll", "CreateEventW");
    if (ShouldFail(Site::EventCreation)) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    return real(attributes, manualReset, initialState, name);
}

HANDLE WINAPI SiteCreateThread(LPSECURITY_ATTRIBUTES attributes, SIZE_T stackSize,
                               LPTHREAD_START_ROUTINE start, LPVOID parameter, DWORD flags,
                               LPDWORD threadId) {
    static const auto real = Real<decltype(&::CreateThread)>(L"kernel32.dll", "CreateThread");
    if (ShouldFail(Site::CreateThread)) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    return real(attributes, stackSize, start, parameter, flags, threadId);
}

// As on POSIX, only a call with arguments the system accepts is a site, and
// a failed one writes nothing: the size query tells, before any conversion.
int WINAPI SiteMultiByteToWideChar(UINT codePage, DWORD flags, LPCCH bytes, int byteCount,
                                   LPWSTR wide, int wideCount) {
    static const auto real =
        Real<decltype(&::MultiByteToWideChar)>(L"kernel32.dll", "MultiByteToWideChar");
    const bool refusedBuffer = wideCount < 0 || (wideCount > 0 && wide == nullptr);
    if (refusedBuffer || real(codePage, flags, bytes, byteCount, nullptr, 0) == 0)
        return real(codePage, flags, bytes, byteCount, wide, wideCount);
    if (ShouldFail(Site::CodePageConversion)) {
        SetLastError(ERROR_NO_UNICODE_TRANSLATION);
        return 0;
    }
    return real(codePage, flags, bytes, byteCount, wide, wideCount);
}

LSTATUS WINAPI SiteRegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD reserved, LPWSTR className,
                                   DWORD options, REGSAM access,
                                   const LPSECURITY_ATTRIBUTES attributes, PHKEY result,
                                   LPDWORD disposition) {
    static const auto real = Real<decltype(&::RegCreateKeyExW)>(L"advapi32.dll", "RegCreateKeyExW");
    if (ShouldFail(Site::RegistryWrite)) return ERROR_CANTWRITE;
    return real(key, subKey, reserved, className, options, access, attributes, result, disposition);
}

LSTATUS WINAPI SiteRegSetValueExW(HKEY key, LPCWSTR name, DWORD reserved, DWORD type,
                                  const BYTE* data, DWORD size) {
    static const auto real = Real<decltype(&::RegSetValueExW)>(L"advapi32.dll", "RegSetValueExW");
    if (ShouldFail(Site::RegistryWrite)) return ERROR_CANTWRITE;
    return real(key, name, reserved, type, data, size);
}

LSTATUS WINAPI SiteRegDeleteKeyW(HKEY key, LPCWSTR subKey) {
    static const auto real = Real<decltype(&::RegDeleteKeyW)>(L"advapi32.dll", "RegDeleteKeyW");
    if (ShouldFail(Site::RegistryWrite)) return ERROR_CANTWRITE;
    return real(key, subKey);
}

LSTATUS WINAPI SiteRegDeleteValueW(HKEY key, LPCWSTR name) {
    static const auto real = Real<decltype(&::RegDeleteValueW)>(L"advapi32.dll", "RegDeleteValueW");
    if (ShouldFail(Site::RegistryWrite)) return ERROR_CANTWRITE;
    return real(key, name);
}

}  // namespace

// The program's import slots, by their symbol names: BYTES is the stack size
// of the function's arguments, part of the name on x86. Constant-initialised,
// so they hold the sites before any code of the program runs.
#define FAULT_SLOTS(X)         \
    X(CoTaskMemAlloc, 4)       \
    X(CoTaskMemRealloc, 8)     \
    X(CreateEventW, 16)        \
    X(CreateThread, 24)        \
    X(MultiByteToWideChar, 24) \
    X(RegCreateKeyExW, 36)     \
    X(RegSetValueExW, 24)      \
    X(RegDeleteKeyW, 8)        \
    X(RegDeleteValueW, 8)

#if defined(__i386__)
#define IMPORT_SLOT(name, bytes) \
    decltype(&::name) tavik_slot_##name asm("__imp__" #name "@" #bytes) = Site##name;
#else
#define IMPORT_SLOT(name, bytes) \
    decltype(&::name) tavik_slot_##name asm("__imp_" #name) = Site##name;
#endif
extern "C" {
FAULT_SLOTS(IMPORT_SLOT)
}

namespace {

// A slot whose name the linker did not match leaves the program calling the
// system directly: a failure test would then pass without any failure
// injected. Such a program fails its tests instead. The address the program
// calls is read at run time (through a volatile), since the compiler takes
// two functions' addresses for different.
class SitesInstalled : public testing::Environment {
  public:
    void SetUp() override {
        std::string missing;
#define CHECK_SLOT(name, bytes)                                                  \
    {                                                                            \
        void* volatile called = reinterpret_cast<void*>(&::name);                \
        if (called != reinterpret_cast<void*>(Site##name)) missing += " " #name; \
    }
        FAULT_SLOTS(CHECK_SLOT)
#undef CHECK_SLOT
        // Not fatal: a fatal failure here would have GoogleTest report every
        // test as skipped.
        EXPECT_TRUE(missing.empty())
            << "fault sites not installed (import slot not replaced):" << missing;
    }
};

const testing::Environment* const g_sitesInstalled =
    testing::AddGlobalTestEnvironment(new SitesInstalled);

}  // namespace
