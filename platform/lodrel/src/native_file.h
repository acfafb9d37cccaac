// The operating system's file underneath a buffered stream: opened read-only,
// read at absolute offsets. One implementation per platform.
#pragma once

#include <cstddef>
#include <cstdint>

#include <windows.h>

#include "native_file_handle.h"

namespace lodrel {

// Opens an existing regular file for reading; false when it cannot be opened.
bool OpenNativeFile(LPCWSTR path, NativeFile* file, std::uint64_t* size);

// Reads up to count bytes from offset; fewer only at the end of the file or on
// a read error.
std::size_t ReadNativeFile(NativeFile* file, std::uint64_t offset, void* buffer, std::size_t count);

bool CloseNativeFile(NativeFile* file);

}  // namespace lodrel
