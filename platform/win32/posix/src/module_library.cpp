// LoadLibraryW and FreeLibrary: dlopen and dlclose around the library's own
// DllMain, with Windows' reference counts and its detach calls at exit.
#include <windows.h>

#include <cxxabi.h>
#include <dlfcn.h>
#include <link.h>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <vector>

#include "module_image.h"

namespace {

using DllEntry = BOOL(WINAPI*)(HINSTANCE, DWORD, LPVOID);

struct Library {
    HMODULE base;
    void* handle;    // from dlopen
    DllEntry entry;  // null when the library exports no DllMain
    unsigned references;
};

struct Loader {
    std::recursive_mutex lock;       // a DllMain may load and free libraries, as on Windows
    std::vector<Library> libraries;  // in load order
};

// Never destroyed: the detach calls at exit still need it.
Loader& TheLoader() {
    static Loader* loader = new Loader;
    return *loader;
}

Library* Find(Loader& loader, HMODULE base) {
    const auto it = std::find_if(loader.libraries.begin(), loader.libraries.end(),
                                 [&](const Library& library) { return library.base == base; });
    return it == loader.libraries.end() ? nullptr : &*it;
}

void Forget(Loader& loader, HMODULE base) {
    std::erase_if(loader.libraries, [&](const Library& library) { return library.base == base; });
}

// As Windows does at exit: a library still loaded gets its detach call, with
// a non-null reserved pointer, before its own static objects are destroyed;
// registered after them, the last loaded library's comes first. Nothing for
// a library that FreeLibrary has already detached.
void DetachAtExit(void* base) {
    Loader& loader = TheLoader();
    std::lock_guard<std::recursive_mutex> hold(loader.lock);
    const Library* library = Find(loader, static_cast<HMODULE>(base));
    if (!library) return;
    const Library last = *library;
    Forget(loader, last.base);
    if (last.entry) last.entry(last.base, DLL_PROCESS_DETACH, reinterpret_cast<LPVOID>(1));
}

// The exit registration of a library is known by the library's base, which
// no library's own registrations use.
void* ExitToken(HMODULE base) {
    return static_cast<void*>(base);
}

HMODULE BaseOfHandle(void* handle) {
    link_map* map = nullptr;
    if (dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || !map) return nullptr;
    const auto image = pal::module::ImageContaining(map->l_ld);
    return image ? image->base : nullptr;
}

// A relative path is resolved now, so that the module's file name is a full
// path, as on Windows. A bare name is left to the loader's search; empty:
// no file can have the name.
std::string LoadPath(LPCWSTR name) {
    const std::string path = pal::module::FileNameBytes(name);
    if (path.find('/') == std::string::npos || path.front() == '/') return path;
    return (std::filesystem::current_path() / path).lexically_normal().string();
}

}  // namespace

WINBASEAPI HMODULE WINAPI LoadLibraryW(LPCWSTR lpLibFileName) {
    if (!lpLibFileName || !*lpLibFileName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const std::string path = LoadPath(lpLibFileName);
    if (path.empty()) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    Loader& loader = TheLoader();
    std::lock_guard<std::recursive_mutex> hold(loader.lock);
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    const HMODULE base = handle ? BaseOfHandle(handle) : nullptr;
    if (!base) {
        if (handle) dlclose(handle);
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    if (Library* loaded = Find(loader, base)) {
        ++loaded->references;
        dlclose(handle);  // the table keeps one loader reference per library
        return base;
    }
    const std::optional<pal::module::Image> image = pal::module::FindImage(base);
    const auto entry =
        reinterpret_cast<DllEntry>(image ? pal::module::FindOwnExport(*image, "DllMain") : nullptr);
    loader.libraries.push_back(Library{base, handle, entry, 1});
    if (entry && !entry(base, DLL_PROCESS_ATTACH, nullptr)) {
        // As on Windows: a refused attach is followed by the detach, and the library goes.
        entry(base, DLL_PROCESS_DETACH, nullptr);
        Forget(loader, base);
        dlclose(handle);
        SetLastError(ERROR_DLL_INIT_FAILED);
        return nullptr;
    }
    // Registered after the library's static objects, so that at exit its
    // detach call comes before their destructors.
    abi::__cxa_atexit(DetachAtExit, base, ExitToken(base));
    return base;
}

WINBASEAPI BOOL WINAPI FreeLibrary(HMODULE hLibModule) {
    Loader& loader = TheLoader();
    std::lock_guard<std::recursive_mutex> hold(loader.lock);
    Library* library = Find(loader, hLibModule);
    if (!library) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return FALSE;
    }
    if (--library->references > 0) return TRUE;
    const Library last = *library;
    if (last.entry) last.entry(last.base, DLL_PROCESS_DETACH, nullptr);
    Forget(loader, last.base);
    // The exit registration goes too, which finds the library gone: a host
    // that loads and frees libraries again and again leaves the process's
    // list of exit functions as long as it was.
    abi::__cxa_finalize(ExitToken(last.base));
    dlclose(last.handle);
    return TRUE;
}

WINBASEAPI BOOL WINAPI GetModuleHandleExW(DWORD dwFlags, LPCWSTR lpModuleName, HMODULE* phModule) {
    if (phModule == nullptr || (dwFlags & GET_MODULE_HANDLE_EX_FLAG_PIN) ||
        (dwFlags & ~(GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT |
                     GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *phModule = nullptr;
    Loader& loader = TheLoader();
    std::lock_guard<std::recursive_mutex> hold(loader.lock);
    HMODULE base = nullptr;
    if (dwFlags & GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS) {
        const auto image = pal::module::ImageContaining(lpModuleName);
        base = image ? image->base : nullptr;
    } else {
        base = GetModuleHandleW(lpModuleName);
    }
    if (!base) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return FALSE;
    }
    if (!(dwFlags & GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT)) {
        if (Library* library = Find(loader, base)) ++library->references;
    }
    *phModule = base;
    return TRUE;
}

WINBASEAPI void WINAPI FreeLibraryAndExitThread(HMODULE hLibModule, DWORD dwExitCode) {
    // A library the loader does not count (the program's own code) stays.
    FreeLibrary(hLibModule);
    ExitThread(dwExitCode);
}

// The layer sends no thread notifications, so there are none to turn off.
WINBASEAPI BOOL WINAPI DisableThreadLibraryCalls(HMODULE hLibModule) {
    if (pal::module::FindImage(hLibModule)) return TRUE;
    SetLastError(ERROR_MOD_NOT_FOUND);
    return FALSE;
}
