#include "output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

// A name in the same folder, so that the rename stays on one file system,
// and one that no finished output of ours would ever have.
std::string TemporaryPathFor(const std::string& path) {
    static std::atomic<unsigned> counter{0};
    const size_t slash = path.rfind('/');
    const std::string folder =
        slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    return folder + "." + name + "." + std::to_string(getpid()) + "-" + std::to_string(counter++) +
           ".part";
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
    if (target.descriptor >= 0) {
        // Our own duplicate, shared with the descriptor's position and flags.
        const int fd = fcntl(target.descriptor, F_DUPFD_CLOEXEC, 0);
        if (fd < 0) {
            *error = std::strerror(errno);
            return nullptr;
        }
        return std::unique_ptr<OutputFile>(new OutputFile(path, "", "", fd, false));
    }
    struct stat status {};
    const bool exists = stat(target.path.c_str(), &status) == 0;
    if (!exists && errno != ENOENT) {
        *error = std::strerror(errno);
        return nullptr;
    }
    // Only a regular file, or one that is not there yet, is replaced whole.
    const bool direct = exists && !S_ISREG(status.st_mode);
    const std::string writtenPath = direct ? target.path : TemporaryPathFor(target.path);
    const int flags = direct ? O_WRONLY : O_WRONLY | O_CREAT | O_EXCL;
    const int fd = open(writtenPath.c_str(), flags | O_CLOEXEC, 0666);
    if (fd < 0) {
        *error = std::strerror(errno);
        return nullptr;
    }
    return std::unique_ptr<OutputFile>(new OutputFile(path, target.path, writtenPath, fd, !direct));
}

OutputFile::OutputFile(std::string path, std::string targetPath, std::string writtenPath, int fd,
                       bool temporary)
    : m_path(std::move(path)),
      m_targetPath(std::move(targetPath)),
      m_writtenPath(std::move(writtenPath)),
      m_fd(fd),
      m_temporary(temporary) {}

OutputFile::~OutputFile() {
    if (m_fd >= 0) close(m_fd);
    if (m_temporary && !m_committed) unlink(m_writtenPath.c_str());
}

bool OutputFile::Fail(const char* what) {
    if (m_error.empty()) {
        m_errorCode = HresultFromErrno(errno);
        m_error = std::string(what) + ": " + std::strerror(errno);
    }
    return false;
}

bool OutputFile::WriteAll(const uint8_t* bytes, size_t size) {
    while (size > 0) {
        const ssize_t written = write(m_fd, bytes, size);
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
    if (!m_temporary) return WriteAll(bytes, size);
    if (m_buffer.size() + size > kWriteBlock && !FlushBuffer()) return false;
    if (size >= kWriteBlock) return WriteAll(bytes, size);
    if (m_buffer.capacity() < kWriteBlock) m_buffer.reserve(kWriteBlock);
    m_buffer.insert(m_buffer.end(), bytes, bytes + size);
    return true;
}

bool OutputFile::Overwrite(uint64_t offset, const void* data, size_t size) {
    if (!m_error.empty() || !m_temporary || !FlushBuffer()) return false;
    const ssize_t written = pwrite(m_fd, data, size, static_cast<off_t>(offset));
    if (written != static_cast<ssize_t>(size)) return Fail("cannot write");
    return true;
}

bool OutputFile::Commit() {
    if (!m_error.empty() || !FlushBuffer()) return false;
    if (m_temporary && fsync(m_fd) != 0) return Fail("cannot write");
    const int fd = m_fd;
    m_fd = -1;
    if (close(fd) != 0) return Fail("cannot write");
    if (m_temporary && rename(m_writtenPath.c_str(), m_targetPath.c_str()) != 0) {
        return Fail("cannot put the file in place");
    }
    m_committed = true;
    return true;
}

}  // namespace tavik::render
