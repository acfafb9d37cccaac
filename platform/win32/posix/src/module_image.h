// The images (program and shared libraries) mapped into the process, as the
// dynamic loader lists them, and the conversions of their paths.
#pragma once

#include <optional>
#include <string>

#include <windows.h>

namespace pal::module {

struct Image {
    HMODULE base;      // where the ELF header is mapped
    std::string path;  // the file, as loaded (the program's resolved)
    bool program;
};

// The image loaded at base.
std::optional<Image> FindImage(HMODULE base);
// The image one of whose loaded segments holds address.
std::optional<Image> ImageContaining(const void* address);
// The first image whose path names the same file as path (when it has a
// slash), or whose file name is name.
std::optional<Image> FindImageByName(const std::string& name);
const Image& ProgramImage();

// The export of an image itself, not of a library it depends on; null when
// it has none.
void* FindOwnExport(const Image& image, const char* name);

// A module's UTF-16 file name in the file system's bytes (pal/file_name.h);
// empty when no file can have that name.
std::string FileNameBytes(LPCWSTR name);

}  // namespace pal::module
