// Test control of the registry's store: where keys and values live, and a
// way to start from an empty registry. Open key handles stay valid across a
// switch and name the same paths in the new store. A switch also drops the
// values set for this process only (pal/host_controls.h).
#pragma once

#include <string>

namespace pal::registry {

// From now on keys and values live in the UTF-8 text file at path (created
// at the first change, with its folders). Other processes may share it.
void UseFile(const std::string& path);
// From now on keys and values live in this process's memory, starting empty.
void UseMemory();
// Removes every key and value of the store in use; a file is rewritten empty.
void Clear();
// The file in use, or an empty string while the store is memory.
std::string FilePath();

}  // namespace pal::registry
