#include "filter_module.h"

#include <objbase.h>

#include <cstdio>
#include <filesystem>

#include "hresult_text.h"
#include "pal/registry_store.h"
#include "wide_text.h"

namespace tavik::cli {

const CLSID kTavikSourceClsid = {
    0x2CB115C3, 0xC92A, 0x489E, {0x95, 0xFB, 0x02, 0xB1, 0x35, 0x8D, 0x4C, 0x30}};

std::string FindFilterModule() {
    // Both names are empty in a build without the module.
    const std::string fileName = TAVIK_MODULE_FILE_NAME;
    const std::string buildPath = TAVIK_MODULE_BUILD_PATH;
    std::error_code ignored;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ignored);
    if (!fileName.empty() && !self.empty()) {
        const std::filesystem::path beside = self.parent_path() / fileName;
        if (std::filesystem::is_regular_file(beside, ignored)) return beside.string();
    }
    if (!buildPath.empty() && std::filesystem::is_regular_file(buildPath, ignored))
        return buildPath;
    return "";
}

HRESULT CallRegistration(const std::string& modulePath, bool registering, std::string* error) {
    const std::u16string widePath = Utf8ToUtf16(modulePath);
    HMODULE module = LoadLibraryW(widePath.c_str());
    if (module == nullptr) {
        *error = "cannot load the filter module " + modulePath;
        return HRESULT_FROM_WIN32(GetLastError());
    }
    const char* name = registering ? "DllRegisterServer" : "DllUnregisterServer";
    using Registration = HRESULT(STDAPICALLTYPE*)();
    // Through the generic function pointer type, as GetProcAddress results are meant to be used.
    const auto call =
        reinterpret_cast<Registration>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
    HRESULT hr = HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND);
    if (call == nullptr) {
        *error = modulePath + " has no " + name;
    } else {
        hr = call();
    }
    FreeLibrary(module);
    return hr;
}

std::string RegistryLocation() {
    const std::string file = pal::registry::FilePath();
    return file.empty() ? "the registry" : file;
}

std::string RegistrationDone(const std::string& modulePath, bool registering) {
    return std::string(registering ? "registered" : "unregistered") + " the filter module " +
           modulePath + (registering ? " in " : " from ") + RegistryLocation();
}

std::string RegistrationFailure(const std::string& modulePath, bool registering, HRESULT hr) {
    return std::string(registering ? "cannot register" : "cannot unregister") +
           " the filter module " + modulePath + (registering ? " in " : " from ") +
           RegistryLocation() + ": " + RegistrationFailureReason(hr);
}

HRESULT CreateSourceFilter(ComPtr<IBaseFilter>* filter, std::string* error) {
    static bool registeredHere = false;
    HRESULT hr = CoCreateInstance(kTavikSourceClsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                  filter->PutVoid());
    const bool unregistered = hr == REGDB_E_CLASSNOTREG || hr == CO_E_DLLNOTFOUND;
    if (!unregistered || registeredHere) {
        if (FAILED(hr)) *error = "cannot create the Kestrow Tavik Source Filter";
        return hr;
    }
    registeredHere = true;
    const std::string module = FindFilterModule();
    if (module.empty()) {
        *error =
            "the Kestrow Tavik Source Filter is not registered, and no filter module was "
            "found next to the command";
        return hr;
    }
    const HRESULT registered = CallRegistration(module, true, error);
    if (FAILED(registered)) {
        if (error->empty()) *error = RegistrationFailure(module, true, registered);
        return registered;
    }
    std::fprintf(stderr, "tavik: %s\n", RegistrationDone(module, true).c_str());
    hr = CoCreateInstance(kTavikSourceClsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                          filter->PutVoid());
    if (FAILED(hr)) *error = "cannot create the Kestrow Tavik Source Filter";
    return hr;
}

}  // namespace tavik::cli
