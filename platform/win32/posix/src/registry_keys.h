// Open keys and the operations on them, over the store in use (a file or
// memory). Every operation takes the store's lock; the Reg* functions check
// their arguments and then come here.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <windows.h>

namespace pal::registry {

// Opens (or, with create, makes) the key at path below parent. Opening reads
// the registry file again, so that the other processes' changes show.
LSTATUS OpenKey(HKEY parent, std::u16string_view path, HKEY* key);
LSTATUS CreateKey(HKEY parent, std::u16string_view path, HKEY* key, DWORD* disposition);
LSTATUS CloseKey(HKEY key);

LSTATUS SetValue(HKEY key, std::u16string_view name, DWORD type, std::vector<BYTE> data);
LSTATUS GetValue(HKEY key, std::u16string_view name, DWORD* type, std::vector<BYTE>* data);
LSTATUS DeleteValue(HKEY key, std::u16string_view name);

// The name of the index-th subkey, in the order of enumeration.
LSTATUS GetSubkeyName(HKEY key, DWORD index, std::u16string* name);
LSTATUS DeleteKey(HKEY parent, std::u16string_view path);

// Behind pal/registry_store.h: an empty file path means memory.
void SwitchStore(const std::string& file);
LSTATUS ClearStore();
std::string StoreFile();

class RegistryFileLock;

// Behind pal/host_controls.h.
// Takes the registry file's lock for this process until ReleaseFileLock,
// which then serves every change; null when the store is memory, the lock
// cannot be taken or is held already.
std::unique_ptr<RegistryFileLock> HoldFileLock();
void ReleaseFileLock(const RegistryFileLock* lock);

struct StoreCheck {
    std::string file;
    LSTATUS status;
    std::size_t badLine;
};
StoreCheck CheckStore();
void KeepStoreInMemory();
LSTATUS SetProcessValue(HKEY root, std::u16string_view path, std::u16string_view name, DWORD type,
                        std::vector<BYTE> data);

}  // namespace pal::registry
