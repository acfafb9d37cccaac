// Win32 files, opened through the wide API. Reads go from the file pointer
// (repositioned only when needed) rather than through overlapped offsets.
#include "native_file.h"

namespace lodrel {
namespace {

// ReadFile takes a DWORD count; larger requests go in pieces.
constexpr std::size_t kLargestRead = 0x40000000;

}  // namespace

bool OpenNativeFile(LPCWSTR path, NativeFile* file, std::uint64_t* size) {
    // Others may read and write the file meanwhile, as with the C runtime's fopen.
    const HANDLE handle = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return false;
    }
    // Pipes and character devices have no size up front; they are refused
    // rather than read as empty files.
    if (GetFileType(handle) != FILE_TYPE_DISK) {
        CloseHandle(handle);
        return false;
    }
    DWORD high = 0;
    // A low part of INVALID_FILE_SIZE is also a valid size; only the last error tells.
    SetLastError(NO_ERROR);
    const DWORD low = GetFileSize(handle, &high);
    if (low == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) {
        CloseHandle(handle);
        return false;
    }
    file->handle = handle;
    file->position = 0;
    *size = (static_cast<std::uint64_t>(high) << 32) | low;
    return true;
}

std::size_t ReadNativeFile(NativeFile* file, std::uint64_t offset, void* buffer,
                           std::size_t count) {
    const HANDLE handle = file->handle;
    if (file->position != offset) {
        LONG high = static_cast<LONG>(offset >> 32);
        SetLastError(NO_ERROR);
        const DWORD low =
            SetFilePointer(handle, static_cast<LONG>(offset & 0xFFFFFFFFu), &high, FILE_BEGIN);
        if (low == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR) {
            file->position = kUnknownPosition;
            return 0;
        }
        file->position = offset;
    }
    std::size_t done = 0;
    while (done < count) {
        const std::size_t piece = count - done < kLargestRead ? count - done : kLargestRead;
        DWORD got = 0;
        if (!ReadFile(handle, static_cast<char*>(buffer) + done, static_cast<DWORD>(piece), &got,
                      nullptr)) {
            file->position = kUnknownPosition;
            return done;
        }
        if (got == 0) {
            break;
        }
        done += got;
        file->position += got;
    }
    return done;
}

bool CloseNativeFile(NativeFile* file) {
    return CloseHandle(file->handle) != FALSE;
}

}  // namespace lodrel
