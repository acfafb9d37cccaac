#include "output_target.h"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>

namespace tavik::render {
namespace {

// As the system's own path lookup gives up with ELOOP.
const int kMostLinks = 40;

std::optional<int> DescriptorNumber(const std::string& digits) {
    if (digits.empty() || digits.size() > 9) return std::nullopt;
    int number = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        number = number * 10 + (c - '0');
    }
    return number;
}

// The descriptor that a name of this process's descriptors stands for.
std::optional<int> DescriptorNamed(const std::string& name) {
    if (name == "-" || name == "/dev/stdout") return STDOUT_FILENO;
    if (name == "/dev/stderr") return STDERR_FILENO;
    const std::string ownFolder = "/proc/" + std::to_string(getpid()) + "/fd/";
    for (const std::string& folder : {std::string("/dev/fd/"), std::string("/proc/self/fd/"),
                                      std::string("/proc/thread-self/fd/"), ownFolder}) {
        if (name.rfind(folder, 0) == 0) return DescriptorNumber(name.substr(folder.size()));
    }
    return std::nullopt;
}

}  // namespace

OutputTarget ResolveOutputTarget(const std::string& name) {
    std::string path = name;
    for (int links = 0; links <= kMostLinks; ++links) {
        if (const auto descriptor = DescriptorNamed(path)) return {*descriptor, ""};
        struct stat status {};
        if (lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) break;
        char target[PATH_MAX];
        const ssize_t length = readlink(path.c_str(), target, sizeof target);
        if (length <= 0 || static_cast<size_t>(length) >= sizeof target) break;
        const std::string next(target, static_cast<size_t>(length));
        const size_t slash = path.rfind('/');
        // A relative link is relative to the folder that holds it.
        path =
            next[0] == '/' || slash == std::string::npos ? next : path.substr(0, slash + 1) + next;
    }
    // A name whose links cannot be followed to the end is left to the open to refuse.
    return {-1, path};
}

bool NamesStandardOutput(const std::string& name) {
    return !name.empty() && ResolveOutputTarget(name).descriptor == STDOUT_FILENO;
}

}  // namespace tavik::render
