// POSIX files: the wide path is converted to the UTF-8 the file system expects.
#include "native_file.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "pal/unicode.h"

namespace lodrel {
namespace {

// Sizes and offsets of files of 2 GiB and more (the build sets
// _FILE_OFFSET_BITS=64 for 32-bit targets).
static_assert(sizeof(off_t) == 8, "64-bit file offsets");

using pal::unicode::IsHighSurrogate;
using pal::unicode::IsLowSurrogate;

// Returns a malloc'ed UTF-8 copy of a 0-terminated UTF-16 path, or null when
// the path holds an unpaired surrogate (no file name on disk can match it).
char* ToUtf8Path(LPCWSTR path) {
    std::size_t units = 0;
    while (path[units] != 0) {
        ++units;
    }
    // A unit takes at most three bytes; a surrogate pair (two units) four.
    char* utf8 = static_cast<char*>(std::malloc(units * 3 + 1));
    if (utf8 == nullptr) {
        return nullptr;
    }
    char* out = utf8;
    for (std::size_t i = 0; i < units; ++i) {
        std::uint32_t code = path[i];
        if (IsHighSurrogate(path[i]) && i + 1 < units && IsLowSurrogate(path[i + 1])) {
            code = 0x10000 + ((code - 0xD800) << 10) + (path[i + 1] - 0xDC00u);
            ++i;
        } else if (IsHighSurrogate(path[i]) || IsLowSurrogate(path[i])) {
            std::free(utf8);
            return nullptr;
        }
        if (code < 0x80) {
            *out++ = static_cast<char>(code);
        } else if (code < 0x800) {
            *out++ = static_cast<char>(0xC0 | (code >> 6));
            *out++ = static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            *out++ = static_cast<char>(0xE0 | (code >> 12));
            *out++ = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            *out++ = static_cast<char>(0x80 | (code & 0x3F));
        } else {
            *out++ = static_cast<char>(0xF0 | (code >> 18));
            *out++ = static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            *out++ = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            *out++ = static_cast<char>(0x80 | (code & 0x3F));
        }
    }
    *out = '\0';
    return utf8;
}

}  // namespace

bool OpenNativeFile(LPCWSTR path, NativeFile* file, std::uint64_t* size) {
    char* utf8 = ToUtf8Path(path);
    if (utf8 == nullptr) {
        return false;
    }
    // Without O_NONBLOCK, opening a pipe would wait for a writer before the
    // check below could refuse it.
    const int fd = open(utf8, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    std::free(utf8);
    if (fd < 0) {
        return false;
    }
    // Only regular files have a size known up front; directories, pipes and
    // devices are refused rather than read as empty files.
    struct stat status;
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) ||
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        close(fd);
        return false;
    }
    file->fd = fd;
    *size = static_cast<std::uint64_t>(status.st_size);
    return true;
}

std::size_t ReadNativeFile(NativeFile* file, std::uint64_t offset, void* buffer,
                           std::size_t count) {
    std::size_t done = 0;
    while (done < count) {
        const ssize_t got = pread(file->fd, static_cast<char*>(buffer) + done, count - done,
                                  static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        done += static_cast<std::size_t>(got);
    }
    return done;
}

bool CloseNativeFile(NativeFile* file) {
    return close(file->fd) == 0;
}

}  // namespace lodrel
