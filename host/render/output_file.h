// A file that the command writes while a stream plays and that appears under
// its name only when the stream completed: the bytes go to a temporary file
// beside it, which Commit renames and the destructor otherwise removes, both
// in the folder opened when the file was created. A name that is a link is
// followed, and the file it ends at is the one replaced. Anything that is not
// a regular file (a pipe, a terminal, /dev/null) is written directly, as are
// "-" (standard output) and the names of the process's descriptors
// (/dev/stdout, /dev/fd/N). The open of a FIFO, and a write to a pipe, wait
// for the reader or an interruption (then they fail with EINTR).
#pragma once

#include <sys/types.h>
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tavik::render {

class OutputFile {
  public:
    // Null, with the reason in `error`, when the file cannot be created.
    static std::unique_ptr<OutputFile> Create(const std::string& path, std::string* error);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    bool Append(const void* data, size_t size);
    // Overwrites bytes already written, `offset` counting from the first;
    // false for a file that cannot seek.
    bool Overwrite(uint64_t offset, const void* data, size_t size);
    // A temporary, or a descriptor open on a regular file (`> x.wav`).
    bool Seekable() const { return m_start >= 0; }
    // Puts the file in place under its name.
    bool Commit();

    const std::string& Path() const { return m_path; }
    // After a failure: what went wrong, in words, and as an HRESULT.
    bool Failed() const { return !m_error.empty(); }
    const std::string& Error() const { return m_error; }
    HRESULT ErrorCode() const { return m_errorCode; }
    // The failure as the command reports it, naming the file.
    std::string FailureText() const { return m_path + ": " + m_error; }

  private:
    explicit OutputFile(std::string path);
    bool Temporary() const { return !m_temporaryName.empty(); }
    bool Fail(const char* what);
    bool WriteAll(const uint8_t* bytes, size_t size);
    bool FlushBuffer();

    const std::string m_path;  // as named, for messages
    int m_folder = -1;         // the folder of a named file
    std::string m_targetName;  // in it: the file that a temporary replaces
    std::string m_temporaryName;
    int m_fd = -1;
    off_t m_start = -1;  // where the bytes begin, when they can be overwritten
    // A pipe, a socket or a terminal: each write waits for room first, and
    // for the run's interruption beside it.
    bool m_waitsForReader = false;
    bool m_committed = false;
    // A temporary is written in blocks: nobody sees it before Commit.
    std::vector<uint8_t> m_buffer;
    std::string m_error;
    HRESULT m_errorCode = S_OK;
};

// The HRESULT that stands for an errno value.
HRESULT HresultFromErrno(int error);

}  // namespace tavik::render
