/*
 * Looks the path up with stat, which follows symbolic links, and returns the first obstacle met: a
 * failed lookup, the file type, read permission, then size.
 */
#include "open_failure.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace tavik::cli {
namespace {

// The file library's positions are 32-bit signed.
const uint64_t kLargestAddressable = 0x7FFFFFFF;

const char* KindOf(mode_t mode) {
    if (S_ISFIFO(mode)) return "a named pipe";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    return "neither a file nor a folder";
}

}  // namespace

std::string OpenFailureReason(const std::string& path) {
    struct stat status {};
    if (stat(path.c_str(), &status) != 0) return std::strerror(errno);
    if (S_ISDIR(status.st_mode)) return std::strerror(EISDIR);
    if (!S_ISREG(status.st_mode))
        return std::string("not a regular file (") + KindOf(status.st_mode) + ")";
    // AT_EACCESS tests the effective user and group, which open() goes by; without it the real
    // ones would decide.
    if (faccessat(AT_FDCWD, path.c_str(), R_OK, AT_EACCESS) != 0) return std::strerror(errno);
    // A file of 2147483647 bytes still passes; 2147483648 is the first size refused.
    if (static_cast<uint64_t>(status.st_size) > kLargestAddressable) {
        return "larger than the 2 GiB the file library can address";
    }
    return "";
}

}  // namespace tavik::cli
