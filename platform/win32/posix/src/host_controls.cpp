/*
 * Passes the host's registry requests on to the registry store, and ties the store's file lock to
 * the lifetime of an object.
 */
#include "pal/host_controls.h"

#include "registry_file.h"
#include "registry_keys.h"

namespace pal::host {

std::string RegistryFile() {
    return registry::StoreFile();
}

RegistryFileState CheckRegistryFile() {
    const registry::StoreCheck check = registry::CheckStore();
    return {check.file, check.status, check.badLine};
}

ExclusiveRegistry::ExclusiveRegistry() : m_lock(registry::HoldFileLock()) {}

ExclusiveRegistry::~ExclusiveRegistry() {
    // HoldFileLock may have given a null lock, in which case there is none to release.
    if (m_lock) registry::ReleaseFileLock(m_lock.get());
}

void KeepRegistryInMemory() {
    registry::KeepStoreInMemory();
}

LSTATUS SetProcessValue(HKEY root, std::u16string_view key, std::u16string_view name, DWORD type,
                        std::vector<BYTE> data) {
    return registry::SetProcessValue(root, key, name, type, std::move(data));
}

}  // namespace pal::host
