// IMediaSeeking capability flags in words, for the readable summary.
#pragma once

#include <windows.h>

#include <string>

namespace tavik::cli {

// The names of the flags set, in bit order, then any bits without a name.
std::string CapabilitiesText(DWORD capabilities);

}  // namespace tavik::cli
