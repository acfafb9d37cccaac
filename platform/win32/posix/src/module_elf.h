// The version note in an ELF file, read from the file without loading it.
#pragma once

#include <string>

#include <windows.h>

namespace pal::module {

// The note's name and type; cmake/TavikVersionResource.cmake writes the same.
inline constexpr char kVersionNoteName[] = "Tavik";
inline constexpr DWORD kVersionNoteType = 1;

// The VS_FIXEDFILEINFO of the file's version note: ERROR_SUCCESS, or the
// error GetFileVersionInfoSizeW reports (no such file, no ELF file or a
// damaged one, no version note). A file unchanged since an earlier call is
// not read again.
DWORD ReadVersionNote(const std::string& path, VS_FIXEDFILEINFO* info);

}  // namespace pal::module
