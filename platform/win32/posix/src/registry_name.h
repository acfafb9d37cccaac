// Key and value names: case folding, the rules for new names, and subkey paths.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <windows.h>

namespace pal::registry {

// Windows compares registry names by their upper-case forms.
std::u16string FoldName(std::u16string_view name);

// Whether a new key may take this name: 1 to 255 printable characters
// (whole UTF-16), no backslash. Names are written raw into the registry file.
bool IsValidKeyName(std::u16string_view name);

// Value names may hold any text up to 16383 units.
bool IsValidValueName(std::u16string_view name);

// Splits "A\B\C" into its names. An empty path has none; one trailing
// backslash is ignored; a leading backslash or an empty name inside gives
// ERROR_BAD_PATHNAME.
LSTATUS SplitKeyPath(std::u16string_view path, std::vector<std::u16string_view>* names);

}  // namespace pal::registry
