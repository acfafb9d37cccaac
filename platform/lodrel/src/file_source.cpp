// The file routines handed out by SetupFileSourcePointers: stdio semantics
// (fopen, fseek, fread, fclose, ftell) over a buffered read-only file.
#include <lodrel.h>

#include "buffered_file.h"
#include "call_count.h"

namespace lodrel {
namespace {

// The table layout of the five routines below.
constexpr DWORD kTableVersion = 4;

BufferedFile* AsFile(LODREL_FILE file) {
    return static_cast<BufferedFile*>(file);
}

// The library only reads: "r" and "rb" are accepted (both binary), and every
// writing or updating mode is refused before anything touches the file.
bool IsReadMode(LPCSTR mode) {
    return mode != nullptr && mode[0] == 'r' &&
           (mode[1] == '\0' || (mode[1] == 'b' && mode[2] == '\0'));
}

LODREL_FILE Open(LPCWSTR path, LPCSTR mode) {
    const CallInProgress call;
    return IsReadMode(mode) ? OpenBufferedFile(path) : nullptr;
}

int Seek(LODREL_FILE file, LONG offset, int origin) {
    const CallInProgress call;
    return file != nullptr && SeekBufferedFile(AsFile(file), offset, origin) ? 0 : -1;
}

DWORD Read(void* buffer, DWORD elementSize, DWORD count, LODREL_FILE file) {
    const CallInProgress call;
    if (file == nullptr || buffer == nullptr || elementSize == 0 || count == 0) {
        return 0;
    }
    // As fread: a partial element at the end is consumed but not counted.
    const std::uint64_t bytes = static_cast<std::uint64_t>(elementSize) * count;
    const std::size_t read = ReadBufferedFile(AsFile(file), buffer, bytes);
    // Byte reads, the reader's every read, need no division.
    return static_cast<DWORD>(elementSize == 1 ? read : read / elementSize);
}

int Close(LODREL_FILE file) {
    const CallInProgress call;
    return file != nullptr && CloseBufferedFile(AsFile(file)) ? 0 : -1;
}

LONG Tell(LODREL_FILE file) {
    const CallInProgress call;
    return file != nullptr ? TellBufferedFile(AsFile(file)) : -1;
}

}  // namespace
}  // namespace lodrel

LODRELAPI BOOL SetupFileSourcePointers(FileSourceOps* ops, DWORD version) {
    if (ops == nullptr || version != lodrel::kTableVersion) {
        return FALSE;
    }
    ops->pfnOpen = lodrel::Open;
    ops->pfnSeek = lodrel::Seek;
    ops->pfnRead = lodrel::Read;
    ops->pfnClose = lodrel::Close;
    ops->pfnTell = lodrel::Tell;
    return TRUE;
}
