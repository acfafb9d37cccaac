/*
 * Activates the filter class through COM and, when COM finds no usable registration, registers the
 * command's own module and tries again. CreateSourceFilter drives this: it checks the registry
 * file, attempts creation, then takes the registry lock and falls back to RegisterOwnModule.
 * Function-local statics carry the state of the run: the explicit module path, the first reading
 * of the registry file, and flags that limit registration and the other-module note to one time.
 * CheckRegistryOnce must come before other registry use, since it decides whether the run works on
 * the file or in memory. The remaining functions word messages or read what the registry and the
 * module say.
 */
#include "filter_module.h"

#include <objbase.h>

#include <cstdio>
#include <filesystem>
#include <vector>

#include "command_module.h"
#include "guid_text.h"
#include "hresult_text.h"
#include "pal/host_controls.h"
#include "tavik_source_identity.h"
#include "wide_text.h"

namespace tavik::cli {
namespace {

// How this run found the registry file; filled by CheckRegistryOnce.
struct RegistryCheck {
    bool done = false;
    // Kept after the registry moves to memory, so that RegistryState can still name the file and
    // the reason.
    pal::host::RegistryFileState file;  // as first read
};

// Set by UseFilterModule; empty for the search.
std::string& ExplicitModule() {
    static std::string path;
    return path;
}

RegistryCheck& TheCheck() {
    static RegistryCheck check;
    return check;
}

// The filter class's key under HKEY_CLASSES_ROOT, followed by `subkey`.
std::u16string ClassKeyName(const std::string& subkey) {
    // An empty `subkey` gives the class key itself, "CLSID\{...}"; "\\InprocServer32" gives the
    // key that holds the module path. The subkey brings its own leading backslash.
    return Utf8ToUtf16("CLSID\\" + GuidText(CLSID_KestrowTavikSource) + subkey);
}

std::string Reason(LSTATUS status) {
    // Wrapping the status as an HRESULT lets registry errors share the wording of registration
    // errors: ERROR_ACCESS_DENIED (5) becomes 0x80070005 and reads "access denied".
    return RegistrationFailureReason(HRESULT_FROM_WIN32(status));
}

// Registration failed for want of a writable registry file.
bool CannotWrite(HRESULT hr) {
    return hr == HRESULT_FROM_WIN32(ERROR_CANTWRITE) ||
           hr == HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED);
}

// Registers `module`; when the file cannot take it, registers it in memory
// for this run instead. Exactly one line on stderr tells where it went.
HRESULT RegisterForThisRun(const std::string& module, std::string* error) {
    // `error` must be empty on entry: CallRegistration fills it only when the module cannot be
    // loaded or lacks the export, and the test below depends on that.
    HRESULT hr = CallRegistration(module, true, error);
    const std::string file = pal::host::RegistryFile();
    // A module file that may not be opened also yields ERROR_ACCESS_DENIED, but then `error` is
    // set, and moving the registry to memory would not help. An empty `file` means the registry is
    // already in memory, so there is nothing to fall back to.
    if (CannotWrite(hr) && error->empty() && !file.empty()) {
        // The retry overwrites `hr`, while the message still has to say why the file was refused.
        const HRESULT refused = hr;
        // Must precede the second call, which would otherwise write to the same file again.
        pal::host::KeepRegistryInMemory();
        hr = CallRegistration(module, true, error);
        if (SUCCEEDED(hr)) {
            std::fprintf(stderr, "tavik: %s (the registry file %s: %s)\n",
                         RegistrationDone(module, true).c_str(), ShownFileName(file).c_str(),
                         RegistrationFailureReason(refused).c_str());
            return hr;
        }
    }
    if (FAILED(hr)) {
        // A load or export failure has its own, more exact text, so only a failure returned by the
        // module's entry point is worded here.
        if (error->empty()) *error = RegistrationFailure(module, true, hr);
        return hr;
    }
    std::fprintf(stderr, "tavik: %s\n", RegistrationDone(module, true).c_str());
    return hr;
}

HRESULT CreateFilter(ComPtr<IBaseFilter>* filter) {
    return CoCreateInstance(CLSID_KestrowTavikSource, nullptr, CLSCTX_INPROC_SERVER,
                            IID_IBaseFilter, filter->PutVoid());
}

// The class has no registration, or one whose module is gone.
bool Unregistered(HRESULT hr) {
    return hr == REGDB_E_CLASSNOTREG || hr == CO_E_DLLNOTFOUND;
}

// Registers the command's own module, then creates the filter from it;
// `unregistered` is why activation failed.
HRESULT RegisterOwnModule(ComPtr<IBaseFilter>* filter, HRESULT unregistered, std::string* error) {
    // With no module to register, the activation error is handed back unchanged, so the caller
    // sees the COM code and not a registration code.
    const std::string module = FindFilterModule();
    if (module.empty()) {
        *error =
            "the Kestrow Tavik Source Filter is not registered, and no filter module was "
            "found with the command";
        return unregistered;
    }
    const HRESULT registered = RegisterForThisRun(module, error);
    // RegisterForThisRun has already filled `error` by this point.
    if (FAILED(registered)) return registered;
    const HRESULT hr = CreateFilter(filter);
    if (FAILED(hr)) *error = "cannot create the Kestrow Tavik Source Filter";
    return hr;
}

}  // namespace

void UseFilterModule(const std::string& modulePath) {
    ExplicitModule() = modulePath;
}

std::string FindFilterModule() {
    // An explicit path is returned without a check that it exists; a bad one shows up when
    // CallRegistration loads it.
    if (!ExplicitModule().empty()) return ExplicitModule();
    // The names are empty in a build without the module.
    return FindCommandModule(TAVIK_MODULE_FILE_NAME, TAVIK_MODULE_BUILD_PATH);
}

bool IsSameFile(const std::string& a, const std::string& b) {
    std::error_code ignored;
    // Equal strings match without touching the disk. Otherwise the file system decides, so two
    // spellings of one path still match; if it fails, for instance because a file is gone, the
    // answer is false and nothing is thrown.
    return a == b || std::filesystem::equivalent(a, b, ignored);
}

bool FilterClassAbsent() {
    HKEY key = nullptr;
    const LSTATUS status =
        RegOpenKeyExW(HKEY_CLASSES_ROOT, ClassKeyName("").c_str(), 0, KEY_QUERY_VALUE, &key);
    if (status == ERROR_SUCCESS) RegCloseKey(key);
    // Only "not found" counts as absent. A refused or failed read returns false too, so false does
    // not prove that the key exists.
    return status == ERROR_FILE_NOT_FOUND;
}

std::string RegisteredModule() {
    HKEY key = nullptr;
    // The module path is the default value of InprocServer32, hence the null value name in the
    // queries below.
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, ClassKeyName("\\InprocServer32").c_str(), 0,
                      KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return "";
    DWORD type = REG_NONE;
    DWORD bytes = 0;
    // The first query asks only for the size in bytes, the second fetches the data. If the value
    // grows in between, the second one fails and the result is empty.
    LSTATUS status = RegQueryValueExW(key, nullptr, nullptr, &type, nullptr, &bytes);
    // One unit more than the value, so that an unterminated value ends too.
    std::u16string text(bytes / sizeof(WCHAR) + 1, u'\0');
    // `bytes` still holds the size without the extra unit, so the last unit stays zero: a 10-byte
    // value gets 6 units, of which 5 are written.
    if (status == ERROR_SUCCESS)
        status = RegQueryValueExW(key, nullptr, nullptr, &type,
                                  reinterpret_cast<BYTE*>(text.data()), &bytes);
    RegCloseKey(key);
    if (status != ERROR_SUCCESS || type != REG_SZ) return "";
    // Going through c_str() ends the text at its first zero, which drops the stored terminator and
    // the spare unit.
    return FileNameFromUtf16(text.c_str());
}

std::string ModuleVersion(const std::string& modulePath) {
    const std::u16string path = FileNameToUtf16(modulePath);
    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &handle);
    if (size == 0) return "";
    std::vector<BYTE> block(size);
    // Points into `block` once the query succeeds, so it is valid only as long as that vector.
    VS_FIXEDFILEINFO* info = nullptr;
    UINT length = 0;
    if (!GetFileVersionInfoW(path.c_str(), 0, size, block.data()) ||
        !VerQueryValueW(block.data(), W("\\"), reinterpret_cast<void**>(&info), &length) ||
        info == nullptr || length < sizeof *info)
        return "";
    // Each 32-bit half packs two numbers, the high word first: MS 0x00010007 and LS 0x03F40000
    // give "1.7.1012.0".
    return std::to_string(HIWORD(info->dwFileVersionMS)) + "." +
           std::to_string(LOWORD(info->dwFileVersionMS)) + "." +
           std::to_string(HIWORD(info->dwFileVersionLS)) + "." +
           std::to_string(LOWORD(info->dwFileVersionLS));
}

void CheckRegistryOnce() {
    RegistryCheck& check = TheCheck();
    if (check.done) return;
    check.done = true;
    check.file = pal::host::CheckRegistryFile();
    const pal::host::RegistryFileState& file = check.file;
    // No registry file at all is not an error, so that case passes without a message.
    if (file.file.empty() || file.status == ERROR_SUCCESS) return;
    // Only damage has a line number to show; other failures are worded from their status.
    if (file.status == ERROR_BADDB) {
        std::fprintf(stderr,
                     "tavik: the registry file %s is damaged at line %zu and is left as it is; "
                     "this run keeps the registry in memory\n",
                     ShownFileName(file.file).c_str(), file.badLine);
    } else {
        std::fprintf(stderr,
                     "tavik: the registry file %s cannot be read (%s); this run keeps the "
                     "registry in memory\n",
                     ShownFileName(file.file).c_str(), Reason(file.status).c_str());
    }
    pal::host::KeepRegistryInMemory();
}

std::string RegistryLocation() {
    const std::string file = pal::host::RegistryFile();
    return file.empty() ? "memory for this run" : ShownFileName(file);
}

std::string RegistryState() {
    const std::string file = pal::host::RegistryFile();
    if (!file.empty()) return ShownFileName(file);
    const pal::host::RegistryFileState& read = TheCheck().file;
    const std::string inMemory = "the registry is in memory for this run";
    // An empty name means that the check found no file to use, or that it has not run yet.
    if (read.file.empty()) return "none: " + inMemory;
    const std::string shown = ShownFileName(read.file);
    if (read.status == ERROR_BADDB)
        return shown + " (damaged at line " + std::to_string(read.badLine) + ", left as it is; " +
               inMemory + ")";
    return shown + " (cannot be read: " + Reason(read.status) + "; " + inMemory + ")";
}

void NoteOtherModule(const std::string& running) {
    static bool noted = false;
    const std::string own = FindFilterModule();
    // `noted` is set only when the line is printed, so a call with nothing to report does not use
    // up the one note.
    if (noted || running.empty() || own.empty() || IsSameFile(running, own)) return;
    noted = true;
    std::fprintf(stderr,
                 "tavik: the filter class is registered to %s, not to this command's module %s; "
                 "%s runs\n",
                 ShownFileName(running).c_str(), ShownFileName(own).c_str(),
                 ShownFileName(running).c_str());
}

HRESULT CallRegistration(const std::string& modulePath, bool registering, std::string* error) {
    const std::u16string widePath = FileNameToUtf16(modulePath);
    HMODULE module = LoadLibraryW(widePath.c_str());
    if (module == nullptr) {
        *error = "cannot load the filter module " + ShownFileName(modulePath);
        return HRESULT_FROM_WIN32(GetLastError());
    }
    const char* name = registering ? "DllRegisterServer" : "DllUnregisterServer";
    using Registration = HRESULT(STDAPICALLTYPE*)();
    // Through the generic function pointer type, as GetProcAddress results are meant to be used.
    const auto call =
        reinterpret_cast<Registration>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
    // Stands when the export is missing; otherwise the entry point's own result replaces it.
    HRESULT hr = HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND);
    if (call == nullptr) {
        *error = ShownFileName(modulePath) + " has no " + name;
    } else {
        // The module has to stay loaded during this call, since the code runs from it; the
        // FreeLibrary below balances the load on both paths. A failing result leaves `error`
        // untouched.
        hr = call();
    }
    FreeLibrary(module);
    return hr;
}

std::string RegistrationDone(const std::string& modulePath, bool registering) {
    return std::string(registering ? "registered" : "unregistered") + " the filter module " +
           ShownFileName(modulePath) + (registering ? " in " : " from ") + RegistryLocation();
}

std::string RegistrationFailure(const std::string& modulePath, bool registering, HRESULT hr) {
    std::string reason = RegistrationFailureReason(hr);
    if (hr == HRESULT_FROM_WIN32(ERROR_BADDB)) {
        // The HRESULT carries no line number, so the file is read again to find it. If it no
        // longer reads as damaged, the general wording stays.
        const pal::host::RegistryFileState file = pal::host::CheckRegistryFile();
        if (file.status == ERROR_BADDB)
            reason = "the file is damaged at line " + std::to_string(file.badLine) +
                     " and is left as it is";
    }
    return std::string(registering ? "cannot register" : "cannot unregister") +
           " the filter module " + ShownFileName(modulePath) + (registering ? " in " : " from ") +
           RegistryLocation() + ": " + reason;
}

HRESULT CreateSourceFilter(ComPtr<IBaseFilter>* filter, std::string* error) {
    static bool registeredHere = false;
    CheckRegistryOnce();
    HRESULT hr = CreateFilter(filter);
    if (Unregistered(hr) && !registeredHere) {
        // Set before the attempt, so a failed registration is not repeated for each further file;
        // later calls just report that the filter cannot be created.
        registeredHere = true;
        // Of many first runs at once, each finds the class unregistered: under
        // the registry file's lock the first registers, and the others then
        // find its registration.
        const pal::host::ExclusiveRegistry exclusive;
        hr = CreateFilter(filter);
        // RegisterOwnModule finishes before `exclusive` is destroyed, so the registration and the
        // creation after it both happen under the lock. It bypasses the note below, which concerns
        // a registration found in place.
        if (Unregistered(hr)) return RegisterOwnModule(filter, hr, error);
    }
    if (SUCCEEDED(hr)) NoteOtherModule(RegisteredModule());
    if (FAILED(hr)) *error = "cannot create the Kestrow Tavik Source Filter";
    return hr;
}

}  // namespace tavik::cli
