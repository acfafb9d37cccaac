// `tavik register` and `tavik unregister`: the module's own registration, and
// the removal of whichever registration the registry holds.
#include <cstdio>

#include "commands.h"
#include "exit_status.h"
#include "filter_module.h"
#include "hresult_text.h"

namespace tavik::cli {

int RunRegistration(const Options& options) {
    const bool registering = options.command == Command::Register;
    const char* name = CommandName(options.command);
    const std::string registered = registering ? "" : RegisteredModule();
    if (!registering && FilterClassAbsent()) {
        std::printf("the filter class is not registered in %s: nothing to unregister\n",
                    RegistryLocation().c_str());
        return kExitSuccess;
    }
    // Every module of the class removes the same keys: the command's own does
    // it, or the registered one when the command has none.
    std::string module = FindFilterModule();
    if (module.empty()) module = registered;
    if (module.empty()) {
        std::fprintf(stderr, "tavik: %s: no filter module was found next to the command\n", name);
        return kExitFailure;
    }
    std::string error;
    HRESULT hr = CallRegistration(module, registering, &error);
    // Unregistering creates a filter of the class, which a registration whose
    // module is gone cannot: the command's own module takes it over first.
    if (!registering && hr == CO_E_DLLNOTFOUND && error.empty()) {
        hr = CallRegistration(module, true, &error);
        if (SUCCEEDED(hr) && error.empty()) hr = CallRegistration(module, false, &error);
    }
    if (!error.empty()) {
        std::fprintf(stderr, "tavik: %s: %s (%s)\n", name, error.c_str(), HresultHex(hr).c_str());
        return kExitFailure;
    }
    // The registration removed is the one the registry held.
    const std::string named = registered.empty() ? module : registered;
    if (FAILED(hr)) {
        std::fprintf(stderr, "tavik: %s: %s (%s)\n", name,
                     RegistrationFailure(named, registering, hr).c_str(), HresultHex(hr).c_str());
        return kExitFailure;
    }
    std::printf("%s\n", RegistrationDone(named, registering).c_str());
    return kExitSuccess;
}

}  // namespace tavik::cli
