/*
 * Forwards the public store controls to registry_keys, where an empty path selects memory.
 */
#include "pal/registry_store.h"

#include "registry_keys.h"

namespace pal::registry {

void UseFile(const std::string& path) {
    SwitchStore(path);
}

void UseMemory() {
    SwitchStore("");
}

void Clear() {
    ClearStore();
}

std::string FilePath() {
    return StoreFile();
}

}  // namespace pal::registry
