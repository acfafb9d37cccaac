// An open Win32 file. Reads start at the system's file pointer; tracking where
// it stands lets sequential reads skip the repositioning call.
#pragma once

#include <cstdint>

#include <windows.h>

namespace lodrel {

struct NativeFile {
    HANDLE handle;
    std::uint64_t position;  // kUnknownPosition after a failed call
};

constexpr std::uint64_t kUnknownPosition = UINT64_MAX;

}  // namespace lodrel
