// GetModuleHandleW, GetModuleFileNameW and GetProcAddress, for any image the
// loader knows: the program, the libraries it links and those loaded since.
#include <windows.h>

#include <algorithm>

#include "module_image.h"
#include "pal/file_name.h"

WINBASEAPI HMODULE WINAPI GetModuleHandleW(LPCWSTR lpModuleName) {
    if (!lpModuleName) return pal::module::ProgramImage().base;
    const std::string name = pal::module::FileNameBytes(lpModuleName);
    const auto image = name.empty() ? std::nullopt : pal::module::FindImageByName(name);
    if (image) return image->base;
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
}

WINBASEAPI DWORD WINAPI GetModuleFileNameW(HMODULE hModule, LPWSTR lpFilename, DWORD nSize) {
    const auto image = hModule ? pal::module::FindImage(hModule) : pal::module::ProgramImage();
    if (!image) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return 0;
    }
    if (nSize == 0 || !lpFilename) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    const std::u16string path = pal::file_name::Wide(image->path);
    // As on Windows: a short buffer gets as much as fits with a terminator,
    // the result is its size and the last error says it was cut.
    const std::size_t copied = std::min<std::size_t>(path.size(), nSize - 1);
    std::copy_n(path.begin(), copied, lpFilename);
    lpFilename[copied] = 0;
    if (copied == path.size()) return static_cast<DWORD>(copied);
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return nSize;
}

WINBASEAPI FARPROC WINAPI GetProcAddress(HMODULE hModule, LPCSTR lpProcName) {
    const auto image = pal::module::FindImage(hModule);
    if (!image) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    // Names only: a value below 0x10000 would be an ordinal, which ELF has not.
    void* symbol = reinterpret_cast<ULONG_PTR>(lpProcName) >> 16
                       ? pal::module::FindOwnExport(*image, lpProcName)
                       : nullptr;
    if (!symbol) SetLastError(ERROR_PROC_NOT_FOUND);
    return reinterpret_cast<FARPROC>(symbol);
}
