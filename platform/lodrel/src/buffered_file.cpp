/*
 * Reads a file through a single in-memory window, so that small reads close together cost few
 * system calls. A read first takes what the window holds, then either refills the window or, for a
 * large remainder, reads straight into the caller's buffer. Seeking moves only the position and
 * leaves the window loaded. Open, seek and read together keep the position within
 * kLargestPosition.
 */
#include "buffered_file.h"

#include <cstdlib>
#include <cstring>

#include "native_file.h"

namespace lodrel {

// Allocated with malloc and released with free, so no constructor or destructor runs: the members
// must stay plain data.
struct BufferedFile {
    NativeFile native;
    // Bytes appended to the file later are not seen.
    std::uint64_t size;  // taken at open
    std::uint64_t position;
    // The window holds the file's bytes [windowStart, windowStart + windowLength).
    std::uint64_t windowStart;
    // Zero means an empty window, whose bytes must not be read.
    std::size_t windowLength;
    unsigned char window[kWindowSize];
};

namespace {

// The result must fit size_t; callers pass at least one bound that does, such as the window's
// length.
std::size_t Smaller(std::uint64_t a, std::uint64_t b) {
    return static_cast<std::size_t>(a < b ? a : b);
}

// Copies what the window holds at the current position, at most count bytes.
std::size_t CopyFromWindow(BufferedFile* file, unsigned char* out, std::uint64_t count) {
    if (file->position < file->windowStart ||
        file->position >= file->windowStart + file->windowLength) {
        return 0;
    }
    const std::uint64_t offset = file->position - file->windowStart;
    const std::size_t n = Smaller(file->windowLength - offset, count);
    std::memcpy(out, file->window + offset, n);
    file->position += n;
    return n;
}

// Reloads the window from the current position; false at the end of the data.
bool FillWindow(BufferedFile* file) {
    // The position must be below size here, or the unsigned subtraction would wrap;
    // ReadBufferedFile checks this first.
    const std::size_t wanted = Smaller(file->size - file->position, kWindowSize);
    file->windowStart = file->position;
    // A failed read leaves a length of 0, so the overwritten window cannot be mistaken for valid
    // data.
    file->windowLength = ReadNativeFile(&file->native, file->position, file->window, wanted);
    return file->windowLength > 0;
}

}  // namespace

BufferedFile* OpenBufferedFile(LPCWSTR path) {
    if (path == nullptr) {
        return nullptr;
    }
    NativeFile native;
    std::uint64_t size = 0;
    if (!OpenNativeFile(path, &native, &size)) {
        return nullptr;
    }
    // A file too large for the position range takes the same way out as a failed allocation, and
    // both must close the native file.
    BufferedFile* file = size <= kLargestPosition
                             ? static_cast<BufferedFile*>(std::malloc(sizeof(BufferedFile)))
                             : nullptr;
    if (file == nullptr) {
        CloseNativeFile(&native);
        return nullptr;
    }
    file->native = native;
    file->size = size;
    file->position = 0;
    file->windowStart = 0;
    file->windowLength = 0;
    return file;
}

// The target may lie beyond the end of the file, where reads return 0. With size 100, origin 2 and
// offset -10 give position 90. A refused seek leaves the position alone.
bool SeekBufferedFile(BufferedFile* file, LONG offset, int origin) {
    std::int64_t base = 0;
    switch (origin) {
        case 0:
            base = 0;
            break;
        case 1:
            base = static_cast<std::int64_t>(file->position);
            break;
        case 2:
            base = static_cast<std::int64_t>(file->size);
            break;
        default:
            return false;
    }
    const std::int64_t target = base + offset;
    if (target < 0 || target > static_cast<std::int64_t>(kLargestPosition)) {
        return false;
    }
    file->position = static_cast<std::uint64_t>(target);
    return true;
}

std::size_t ReadBufferedFile(BufferedFile* file, void* buffer, std::uint64_t count) {
    // The common case, a header or a frame inside the window: one test, one copy.
    const std::uint64_t offset = file->position - file->windowStart;
    // The offset wraps to a huge value when the position lies before the window, so the first test
    // must hold before it counts.
    if (file->position >= file->windowStart && offset < file->windowLength &&
        count <= file->windowLength - offset) {
        std::memcpy(buffer, file->window + offset, static_cast<std::size_t>(count));
        file->position += count;
        return static_cast<std::size_t>(count);
    }
    // A seek may have gone past the end, and the subtraction below would then wrap.
    if (file->position >= file->size) {
        return 0;
    }
    const std::uint64_t wanted = Smaller(count, file->size - file->position);
    unsigned char* out = static_cast<unsigned char*>(buffer);
    // With window [100, 150), position 140 and 30 bytes wanted, this copies 10 and moves to 150.
    // If the other 20 are fewer than kWindowSize, the window is refilled from 150 and supplies
    // them.
    std::size_t done = CopyFromWindow(file, out, wanted);
    if (done < wanted && wanted - done >= kWindowSize) {
        // Too large to gain from the window: straight into the caller's buffer.
        const std::size_t got =
            ReadNativeFile(&file->native, file->position, out + done, wanted - done);
        // Only the bytes actually read count, so after a short read the position still matches
        // what the caller received. The window keeps its old contents, which remain valid for a
        // seek back.
        file->position += got;
        return done + got;
    }
    if (done < wanted && FillWindow(file)) {
        done += CopyFromWindow(file, out + done, wanted - done);
    }
    return done;
}

LONG TellBufferedFile(const BufferedFile* file) {
    // The cast relies on the limit that open and seek enforce on the position.
    return static_cast<LONG>(file->position);
}

// The memory is freed even when closing fails, so the pointer must not be used again whatever the
// result.
bool CloseBufferedFile(BufferedFile* file) {
    const bool closed = CloseNativeFile(&file->native);
    std::free(file);
    return closed;
}

}  // namespace lodrel
