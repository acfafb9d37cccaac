// `tavik --version`: the command's version, the filter module it activates
// with its version, and the registry file it uses.
#include <cstdio>
#include <filesystem>

#include "commands.h"
#include "exit_status.h"
#include "filter_module.h"
#include "wide_text.h"

namespace tavik::cli {
namespace {

// The module activation will load, and why: the registered one while its
// file is there (activation replaces a registration whose file is gone), else
// the command's own, registered at the first use.
std::string ModuleLine() {
    const std::string registered = RegisteredModule();
    const std::string own = FindFilterModule();
    std::error_code ignored;
    const bool present =
        !registered.empty() && std::filesystem::is_regular_file(registered, ignored);
    const std::string module = present ? registered : own;
    if (module.empty()) return "none found with the command";
    const std::string version = ModuleVersion(module);
    std::string how = "registered at the first use";
    if (present) {
        how = own.empty() || IsSameFile(registered, own)
                  ? "registered"
                  : "registered in place of this command's module " + ShownFileName(own);
    }
    return ShownFileName(module) + " (version " + (version.empty() ? "unknown" : version) + ", " +
           how + ")";
}

}  // namespace

int RunVersion() {
    CheckRegistryOnce();
    std::printf("tavik %s\n", TAVIK_VERSION);
    std::printf("filter module  %s\n", ModuleLine().c_str());
    std::printf("registry file  %s\n", RegistryState().c_str());
    return kExitSuccess;
}

}  // namespace tavik::cli
