// What the `tavik` command asks of the platform layer beyond the platform's
// own API: where the registry lives and whether it can be read, keeping it
// in memory for one run when the user's file cannot serve, settings that
// hold for this process only, and where debugger output goes (there is no
// debugger to show the module's lines: pal::debug::SetSink), and how file
// names go between bytes and the layer's UTF-16 paths (pal/file_name.h). A
// host includes this header and no other of pal/; the rest of pal/ is for
// tests.
#pragma once

#include "pal/debug_output.h"
#include "pal/file_name.h"

#include <windows.h>

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace pal::registry {
class RegistryFileLock;
}

namespace pal::host {

struct RegistryFileState {
    std::string file;                // empty while the registry is in memory
    LSTATUS status = ERROR_SUCCESS;  // of reading the file now; ERROR_BADDB: damaged
    std::size_t badLine = 0;         // with ERROR_BADDB: the first line out of format, from 1
};

// The registry file in use; empty while the registry is in memory.
std::string RegistryFile();

// Reads the registry file again and says how that went.
RegistryFileState CheckRegistryFile();

// While one lives, this process holds the registry file's lock, and no other
// process changes the file: what this one reads meanwhile and the changes it
// makes on that ground are one step to the others (a check and the change it
// decides on). Nothing is held while the registry is in memory, when the lock
// cannot be taken (the changes then fail as they would) or while another
// lives. It waits for the changes of the other processes.
class ExclusiveRegistry {
  public:
    ExclusiveRegistry();
    ~ExclusiveRegistry();
    ExclusiveRegistry(const ExclusiveRegistry&) = delete;
    ExclusiveRegistry& operator=(const ExclusiveRegistry&) = delete;

  private:
    std::unique_ptr<registry::RegistryFileLock> m_lock;
};

// From now on this process keeps the registry in memory, starting from what
// the file holds (nothing when it cannot be read), and never writes the file.
void KeepRegistryInMemory();

// Whether the device is powered as the power manager knows it: its last
// transition, announced or the system's, was into the on state (and into no
// suspended or unattended one). A host that subscribes to the notifications
// late learns here what it missed.
bool PowerIsOn();

// Sets a value that only this process sees: its reads of root\key find it
// ahead of the store's value of that name, and no change of the registry
// ever writes it to the file. It lasts until the process ends.
LSTATUS SetProcessValue(HKEY root, std::u16string_view key, std::u16string_view name, DWORD type,
                        std::vector<BYTE> data);

}  // namespace pal::host
