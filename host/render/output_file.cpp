#include "output_file.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>

#include "interruption.h"
#include "output_target.h"

namespace tavik::render {
namespace {

// What a temporary gathers per write(2): an hour of 44.1 kHz stereo is some
// 2,400 writes instead of one per sample.
constexpr size_t kWriteBlock = 256 * 1024;

// A name beside the output, so that the rename stays on one file system,
// and one that no finished output of ours would ever have.
std::string TemporaryNameFor(const std::string& name) {
    static std::atomic<unsigned> counter{0};
    return "." + name + "." + std::to_string(getpid()) + "-" + std::to_string(counter++) + ".part";
}

// How often an open waits again for a FIFO's reader, looking for an interruption between.
const int kReaderWaitMilliseconds = 50;

// Opens a FIFO for writing once it has a reader: a blocking open would wait
// through an interruption that came just before it. -1 with EINTR when the
// run is interrupted first.
int OpenFifo(int folder, const std::string& name) {
    for (;;) {
        const int fd = openat(folder, name.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
            // Writes wait for the reader, as on any pipe.
            fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
            return fd;
        }
        if (errno != ENXIO) return -1;
        if (WaitForInterruption(kReaderWaitMilliseconds)) {
            errno = EINTR;
            return -1;
        }
    }
}

// Whether a write may wait for a reader: a pipe, a socket, a terminal.
bool WaitsForAReader(int fd) {
    struct stat status {};
    return fstat(fd, &status) == 0 &&
           (S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode) || isatty(fd));
}

// How long a write still waits for room once the run is interrupted: a
// reader that goes on reading gets every byte counted as delivered.
const int kInterruptedWriteWaitMilliseconds = 1000;

// Waits until a write of up to PIPE_BUF bytes goes through without waiting:
// false, with EINTR, when the run is interrupted and the reader takes nothing
// for a while. A reader that stops reading must not hold the run past Ctrl-C.
bool WaitForRoom(int fd) {
    pollfd ready[2] = {{fd, POLLOUT, 0}, {InterruptionDescriptor(), POLLIN, 0}};
    while (!Interrupted()) {
        if (poll(ready, 2, -1) < 0 && errno != EINTR) return false;
        if (ready[0].revents != 0) return true;  // room, or an error the write reports
    }
    if (poll(ready, 1, kInterruptedWriteWaitMilliseconds) > 0) return true;
    errno = EINTR;
    return false;
}

// Whether the bytes written from here on can be written again: a regular
// file, not in append mode (where pwrite appends on Linux).
bool CanOverwrite(int fd) {
    struct stat status {};
    const int flags = fcntl(fd, F_GETFL);
    return fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && flags >= 0 &&
           (flags & O_APPEND) == 0 && lseek(fd, 0, SEEK_CUR) >= 0;
}

}  // namespace

HRESULT HresultFromErrno(int error) {
    switch (error) {
        case ENOSPC:
            return HRESULT_FROM_WIN32(112L);  // ERROR_DISK_FULL
        case EACCES:
        case EPERM:
        case EROFS:
            return HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED);
        case ENOENT:
        case ENOTDIR:
            return HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
        default:
            return HRESULT_FROM_WIN32(ERROR_CANTWRITE);
    }
}

std::unique_ptr<OutputFile> OutputFile::Create(const std::string& path, std::string* error) {
    const OutputTarget target = ResolveOutputTarget(path);
    auto file = std::unique_ptr<OutputFile>(new OutputFile(path));
    if (target.descriptor >= 0) {
        // Our own duplicate, shared with the descriptor's position and flags.
        file->m_fd = fcntl(target.descriptor, F_DUPFD_CLOEXEC, 0);
        if (file->m_fd < 0) {
            *error = std::strerror(errno);
            return nullptr;
        }
        if (CanOverwrite(file->m_fd)) file->m_start = lseek(file->m_fd, 0, SEEK_CUR);
        file->m_waitsForReader = WaitsForAReader(file->m_fd);
        return file;
    }
    // The folder is looked up once, here: the output goes in place in the
    // folder it was begun in, even if a link on the way changes meanwhile.
    const size_t slash = target.path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : target.path.substr(0, slash + 1);
    const std::string name =
        slash == std::string::npos ? target.path : target.path.substr(slash + 1);
    // O_PATH: a folder we may write in but not list still serves.
    file->m_folder = open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (file->m_folder < 0 || name.empty()) {
        *error = std::strerror(file->m_folder < 0 ? errno : EISDIR);
        return nullptr;
    }
    struct stat status {};
    const bool exists = fstatat(file->m_folder, name.c_str(), &status, 0) == 0;
    if (!exists && errno != ENOENT) {
        *error = std::strerror(errno);
        return nullptr;
    }
    if (exists && S_ISFIFO(status.st_mode)) {
        file->m_fd = OpenFifo(file->m_folder, name);
    } else if (exists && !S_ISREG(status.st_mode)) {
        // Only a regular file, or one that is not there yet, is replaced whole.
        file->m_fd = openat(file->m_folder, name.c_str(), O_WRONLY | O_CLOEXEC);
    } else {
        file->m_targetName = name;
        file->m_temporaryName = TemporaryNameFor(name);
        file->m_fd = openat(file->m_folder, file->m_temporaryName.c_str(),
                            O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (file->m_fd < 0) file->m_temporaryName.clear();  // nothing to remove
        file->m_start = 0;
    }
    if (file->m_fd < 0) {
        *error = std::strerror(errno);
        return nullptr;
    }
    file->m_waitsForReader = WaitsForAReader(file->m_fd);
    return file;
}

OutputFile::OutputFile(std::string path) : m_path(std::move(path)) {}

OutputFile::~OutputFile() {
    const int failure = errno;  // of a Create that failed, which the caller reads next
    if (m_fd >= 0) close(m_fd);
    if (Temporary() && !m_committed) unlinkat(m_folder, m_temporaryName.c_str(), 0);
    if (m_folder >= 0) close(m_folder);
    errno = failure;
}

bool OutputFile::Fail(const char* what) {
    // Later failures are often consequences of the first, so only that one is recorded.
    if (m_error.empty()) {
        m_errorCode = HresultFromErrno(errno);
        m_error = std::string(what) + ": " + std::strerror(errno);
    }
    return false;
}

bool OutputFile::WriteAll(const uint8_t* bytes, size_t size) {
    while (size > 0) {
        if (m_waitsForReader && !WaitForRoom(m_fd)) return Fail("cannot write");
        const ssize_t written =
            write(m_fd, bytes, m_waitsForReader ? std::min<size_t>(size, PIPE_BUF) : size);
        if (written < 0) {
            if (errno == EINTR) continue;
            // The reader of a pipe went away: the run ends as SIGPIPE would end it.
            if (errno == EPIPE) Interrupt(SIGPIPE);
            return Fail("cannot write");
        }
        bytes += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

bool OutputFile::FlushBuffer() {
    const bool written = WriteAll(m_buffer.data(), m_buffer.size());
    m_buffer.clear();
    return written;
}

bool OutputFile::Append(const void* data, size_t size) {
    if (!m_error.empty()) return false;
    const auto* bytes = static_cast<const uint8_t*>(data);
    // What others may be reading as it comes (a pipe, a terminal) goes at once.
    if (!Temporary()) return WriteAll(bytes, size);
    if (m_buffer.size() + size > kWriteBlock && !FlushBuffer()) return false;
    if (size >= kWriteBlock) return WriteAll(bytes, size);
    if (m_buffer.capacity() < kWriteBlock) m_buffer.reserve(kWriteBlock);
    m_buffer.insert(m_buffer.end(), bytes, bytes + size);
    return true;
}

bool OutputFile::Overwrite(uint64_t offset, const void* data, size_t size) {
    if (!m_error.empty() || !Seekable() || !FlushBuffer()) return false;
    const ssize_t written = pwrite(m_fd, data, size, m_start + static_cast<off_t>(offset));
    if (written != static_cast<ssize_t>(size)) return Fail("cannot write");
    return true;
}

bool OutputFile::Commit() {
    if (!m_error.empty() || !FlushBuffer()) return false;
    if (Temporary() && fsync(m_fd) != 0) return Fail("cannot write");
    const int fd = m_fd;
    m_fd = -1;
    if (close(fd) != 0) return Fail("cannot write");
    if (Temporary() &&
        renameat(m_folder, m_temporaryName.c_str(), m_folder, m_targetName.c_str()) != 0) {
        return Fail("cannot put the file in place");
    }
    m_committed = true;
    return true;
}

}  // namespace tavik::render
