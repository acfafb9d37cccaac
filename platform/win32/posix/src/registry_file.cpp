/*
 * Finds, reads and replaces the registry's text file without interpreting its content. A change
 * takes a RegistryFileLock, checks Status(), reads the current text, and passes the new text to
 * Replace() before the lock is destroyed. Writers thus take turns and do not lose each other's
 * changes, while readers see either the old file or the new one. System errors are turned into
 * Windows status codes on the way out.
 */
#include "registry_file.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string_view>

namespace pal::registry {
namespace {

// An unset variable and an empty one look the same to the callers.
std::string EnvironmentValue(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

std::string HomeFolder() {
    std::string home = EnvironmentValue("HOME");
    if (!home.empty()) return home;
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // The strings in entry point into this buffer, so the folder is copied into the result before
    // the buffer goes. When the system names no size, 16384 bytes are used.
    std::string buffer(size > 0 ? static_cast<std::size_t>(size) : 16384, '\0');
    passwd entry;
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->pw_dir)
        return found->pw_dir;
    return "";
}

// Missing permission and a read-only file system become ERROR_ACCESS_DENIED; the caller picks the
// code for the rest.
LSTATUS ErrorOf(int error, LSTATUS otherwise) {
    return (error == EACCES || error == EPERM || error == EROFS) ? ERROR_ACCESS_DENIED : otherwise;
}

// write may take only part: if 4 of 10 bytes go out, the loop continues with the other 6. A result
// of 0 counts as failure, so the loop cannot spin without progress.
bool WriteAll(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t written = write(fd, text.data(), text.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        text.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

}  // namespace

std::string DefaultRegistryPath() {
    const std::string chosen = EnvironmentValue("TAVIK_REGISTRY");
    if (chosen == ":memory:") return "";
    if (!chosen.empty()) return chosen;
    // XDG asks to ignore a relative XDG_CONFIG_HOME.
    const std::string config = EnvironmentValue("XDG_CONFIG_HOME");
    if (!config.empty() && config.front() == '/') return config + "/tavik/registry";
    const std::string home = HomeFolder();
    return home.empty() ? "" : home + "/.config/tavik/registry";
}

LSTATUS ReadRegistryFile(const std::string& path, std::string* text) {
    text->clear();
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // A folder on the way that is a file leaves the file missing too.
    if (fd < 0)
        return errno == ENOENT || errno == ENOTDIR ? ERROR_SUCCESS : ErrorOf(errno, ERROR_CANTREAD);
    char chunk[16384];
    LSTATUS status = ERROR_SUCCESS;
    for (;;) {
        const ssize_t got = read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        // Text read before the error stays in the string, so the status has to be checked before
        // using it.
        if (got < 0) status = ERROR_CANTREAD;
        if (got <= 0) break;
        text->append(chunk, static_cast<std::size_t>(got));
    }
    close(fd);
    return status;
}

RegistryFileLock::RegistryFileLock(const std::string& path) : m_path(path) {
    std::error_code ignored;  // a folder that cannot be made shows as the open failing
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    if (!folder.empty()) std::filesystem::create_directories(folder, ignored);
    // The lock has a file of its own because Replace() puts a new file at m_path, and a lock on
    // the old one would not hold off a process opening the new one.
    m_fd = open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (m_fd < 0) {
        m_status = ErrorOf(errno, ERROR_CANTWRITE);
        return;
    }
    // A signal can interrupt the wait, which then starts again.
    while (flock(m_fd, LOCK_EX) != 0) {
        if (errno != EINTR) {
            m_status = ERROR_CANTWRITE;
            return;
        }
    }
}

RegistryFileLock::~RegistryFileLock() {
    if (m_fd >= 0) close(m_fd);  // closing the last descriptor releases the lock
}

LSTATUS RegistryFileLock::Replace(const std::string& text) const {
    // Being in the same folder keeps the rename within one file system, where it is atomic; the
    // process id keeps names of different processes apart.
    const std::string temporary = m_path + ".tmp." + std::to_string(getpid());
    const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return ErrorOf(errno, ERROR_CANTWRITE);
    // The data is flushed before the rename, so that a crash does not leave the new name on
    // unwritten content.
    const bool written = WriteAll(fd, text) && fsync(fd) == 0;
    const bool closed = close(fd) == 0;
    if (written && closed && rename(temporary.c_str(), m_path.c_str()) == 0) return ERROR_SUCCESS;
    // On failure the old registry file stays in place and the temporary one is removed.
    unlink(temporary.c_str());
    return ERROR_CANTWRITE;
}

}  // namespace pal::registry
