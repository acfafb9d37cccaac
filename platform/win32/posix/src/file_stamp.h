// What tells one version of a file from the next without reading it: the
// file's identity, size and change times. A file replaced by a rename is a
// new file; one rewritten in place has new times, but a file system keeps
// them in ticks of up to a second or two, so a file that changed later than
// that before the look gets no stamp and is read again.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

namespace pal {

struct FileStamp {
    bool present = false;  // false: no file (or folder) by that name
    dev_t device = 0;
    ino_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modified = 0;  // ns
    std::int64_t changed = 0;   // ns
    bool operator==(const FileStamp&) const = default;
};

// The file's stamp now; none while it may still change within one tick, or
// when it cannot be looked at.
std::optional<FileStamp> SettledStamp(const std::string& path);

}  // namespace pal
