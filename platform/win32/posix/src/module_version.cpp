// The version functions: the ELF version note, handed out in the layout of
// Windows' VS_VERSIONINFO block so that code that walks the block works too.
#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string_view>

#include <widetext.h>

#include "module_elf.h"
#include "module_image.h"

namespace {

// VS_VERSIONINFO holding the fixed file information and no children.
struct VersionBlock {
    WORD wLength;
    WORD wValueLength;
    WORD wType;
    WCHAR szKey[16];
    WORD Padding1;
    VS_FIXEDFILEINFO Value;
};
static_assert(offsetof(VersionBlock, Value) == 40 && sizeof(VersionBlock) == 92,
              "VS_VERSIONINFO layout");

constexpr std::u16string_view kVersionKey = W("VS_VERSION_INFO");

DWORD ReadNote(LPCWSTR path, VS_FIXEDFILEINFO* info) {
    if (!path) return ERROR_INVALID_PARAMETER;
    return pal::module::ReadVersionNote(pal::module::FileNameBytes(path), info);
}

}  // namespace

WINBASEAPI DWORD WINAPI GetFileVersionInfoSizeW(LPCWSTR lptstrFilename, LPDWORD lpdwHandle) {
    if (lpdwHandle) *lpdwHandle = 0;
    VS_FIXEDFILEINFO info;
    const DWORD error = ReadNote(lptstrFilename, &info);
    if (error == ERROR_SUCCESS) return sizeof(VersionBlock);
    SetLastError(error);
    return 0;
}

WINBASEAPI BOOL WINAPI GetFileVersionInfoW(LPCWSTR lptstrFilename, DWORD dwHandle, DWORD dwLen,
                                           LPVOID lpData) {
    if (!lpData || dwLen < sizeof(WORD)) {
        SetLastError(lpData ? ERROR_INSUFFICIENT_BUFFER : ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    VersionBlock block{};
    const DWORD error = ReadNote(lptstrFilename, &block.Value);
    if (error != ERROR_SUCCESS) {
        SetLastError(error);
        return FALSE;
    }
    // As on Windows, a short buffer gets the block cut to its size; the cut
    // block's length says so, and VerQueryValueW then finds no root value.
    const DWORD size = std::min<DWORD>(dwLen, sizeof block);
    block.wLength = static_cast<WORD>(size);
    block.wValueLength = sizeof block.Value;
    std::copy(kVersionKey.begin(), kVersionKey.end(), block.szKey);
    std::memcpy(lpData, &block, size);
    return TRUE;
}

WINBASEAPI BOOL WINAPI VerQueryValueW(LPCVOID pBlock, LPCWSTR lpSubBlock, LPVOID* lplpBuffer,
                                      UINT* puLen) {
    if (!pBlock || !lpSubBlock || !lplpBuffer) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The block's own length says how much of it may be read.
    VersionBlock block;
    std::memcpy(&block.wLength, pBlock, sizeof block.wLength);
    const bool whole = block.wLength >= sizeof block;
    if (whole) std::memcpy(&block, pBlock, offsetof(VersionBlock, Value));
    const std::u16string_view key(block.szKey, kVersionKey.size() + 1);  // with the terminator
    const bool valid = whole && block.wValueLength == sizeof block.Value &&
                       key == std::u16string_view(kVersionKey.data(), kVersionKey.size() + 1);
    if (!valid || std::u16string_view(lpSubBlock) != W("\\")) {
        SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
        return FALSE;
    }
    *lplpBuffer = static_cast<BYTE*>(const_cast<void*>(pBlock)) + offsetof(VersionBlock, Value);
    if (puLen) *puLen = sizeof block.Value;
    return TRUE;
}
