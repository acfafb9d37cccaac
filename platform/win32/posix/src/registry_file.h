// The registry file on disk: where it is, reading it, replacing it at once,
// and the lock that serialises changes among processes.
#pragma once

#include <string>

#include <windows.h>

namespace pal::registry {

// $TAVIK_REGISTRY, else $XDG_CONFIG_HOME/tavik/registry, else
// ~/.config/tavik/registry; empty (no file: keep the registry in memory)
// when TAVIK_REGISTRY is ":memory:" or no home folder is known.
std::string DefaultRegistryPath();

// The whole file; a missing file (or folder) reads as empty.
LSTATUS ReadRegistryFile(const std::string& path, std::string* text);

// An exclusive advisory lock on "<path>.lock", held for one read-modify-write
// of the file. Readers take no lock: the file is only ever replaced whole.
class RegistryFileLock {
  public:
    // Makes the file's folders when missing, then waits for the lock.
    explicit RegistryFileLock(const std::string& path);
    ~RegistryFileLock();
    RegistryFileLock(const RegistryFileLock&) = delete;
    RegistryFileLock& operator=(const RegistryFileLock&) = delete;

    // ERROR_SUCCESS while the lock is held, else why it could not be taken.
    LSTATUS Status() const { return m_status; }
    // Replaces the file with text: a temporary file beside it, flushed to
    // disk, then renamed over it, so no reader ever sees a partial file.
    LSTATUS Replace(const std::string& text) const;

  private:
    std::string m_path;
    int m_fd = -1;
    LSTATUS m_status = ERROR_SUCCESS;
};

}  // namespace pal::registry
