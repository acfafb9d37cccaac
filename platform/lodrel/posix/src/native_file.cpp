// POSIX files: the wide path becomes the file system's bytes (pal/file_name.h).
#include "native_file.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "pal/file_name.h"

namespace lodrel {
namespace {

// Sizes and offsets of files of 2 GiB and more (the build sets
// _FILE_OFFSET_BITS=64 for 32-bit targets).
static_assert(sizeof(off_t) == 8, "64-bit file offsets");

// Returns a malloc'ed copy of a 0-terminated UTF-16 path in the file
// system's bytes, or null when no name on disk can match it.
char* FileSystemPath(LPCWSTR path) {
    std::size_t units = 0;
    while (path[units] != 0) {
        ++units;
    }
    char* bytes = static_cast<char*>(std::malloc(pal::file_name::MostBytes(units) + 1));
    if (bytes == nullptr) {
        return nullptr;
    }
    char* end = pal::file_name::WriteBytes(std::u16string_view(path, units), bytes);
    if (end == nullptr) {
        std::free(bytes);
        return nullptr;
    }
    *end = '\0';
    return bytes;
}

}  // namespace

bool OpenNativeFile(LPCWSTR path, NativeFile* file, std::uint64_t* size) {
    char* bytes = FileSystemPath(path);
    if (bytes == nullptr) {
        return false;
    }
    // Without O_NONBLOCK, opening a pipe would wait for a writer before the
    // check below could refuse it.
    const int fd = open(bytes, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    std::free(bytes);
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
