#include "file_stamp.h"

#include <sys/stat.h>

#include <cerrno>
#include <ctime>

namespace pal {
namespace {

// Longer than the coarsest timestamp tick of the file systems we meet (FAT's
// two seconds), so that no change can hide inside one.
constexpr std::int64_t kSettledNs = 3'000'000'000;

std::int64_t Nanoseconds(const timespec& time) {
    return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

}  // namespace

std::optional<FileStamp> SettledStamp(const std::string& path) {
    struct stat status {};
    if (stat(path.c_str(), &status) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) return FileStamp{};
        return std::nullopt;
    }
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    const FileStamp stamp{true,
                          status.st_dev,
                          status.st_ino,
                          static_cast<std::int64_t>(status.st_size),
                          Nanoseconds(status.st_mtim),
                          Nanoseconds(status.st_ctim)};
    const std::int64_t settledBefore = Nanoseconds(now) - kSettledNs;
    if (stamp.modified > settledBefore || stamp.changed > settledBefore) return std::nullopt;
    return stamp;
}

}  // namespace pal
