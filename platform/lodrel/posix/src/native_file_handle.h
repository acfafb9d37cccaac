// An open POSIX file: reads are positional, so no file pointer is tracked.
#pragma once

namespace lodrel {

struct NativeFile {
    int fd;
};

}  // namespace lodrel
