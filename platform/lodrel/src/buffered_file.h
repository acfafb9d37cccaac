// A read-only file behind a window of buffered bytes: seeks and tells never
// reach the system, and reads inside the window are plain copies.
#pragma once

#include <cstddef>
#include <cstdint>

#include <windows.h>

namespace lodrel {

constexpr std::size_t kWindowSize = 64 * 1024;

// Positions are reported as 32-bit signed values, so no file or position may
// go beyond this; larger files are refused at open.
constexpr std::uint64_t kLargestPosition = 0x7FFFFFFF;

struct BufferedFile;

// Null when the file cannot be opened, is not a regular file, or is larger
// than kLargestPosition bytes.
BufferedFile* OpenBufferedFile(LPCWSTR path);

// Origins: 0 from the start, 1 from the current position, 2 from the end.
// Fails, leaving the position alone, on an unknown origin or a target before
// the start or beyond kLargestPosition; a target past the end is allowed.
bool SeekBufferedFile(BufferedFile* file, LONG offset, int origin);

// Returns the number of bytes read: fewer than asked only at the end of the
// file or on a read error. The position advances by that number.
std::size_t ReadBufferedFile(BufferedFile* file, void* buffer, std::uint64_t count);

LONG TellBufferedFile(const BufferedFile* file);

// Releases the file whatever the result; false when the system reported an
// error on closing.
bool CloseBufferedFile(BufferedFile* file);

}  // namespace lodrel
