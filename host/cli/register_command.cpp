// `tavik register` and `tavik unregister`: the module's own registration.
#include <cstdio>

#include "commands.h"
#include "exit_status.h"
#include "filter_module.h"
#include "hresult_text.h"

namespace tavik::cli {

int RunRegistration(const Options& options) {
    const bool registering = options.command == Command::Register;
    // Unregistering needs the module file as much as registering does, since CallRegistration
    // takes its path; when none is found, nothing is called.
    const std::string module = FindFilterModule();
    if (module.empty()) {
        std::fprintf(stderr, "tavik: %s: no filter module was found next to the command\n",
                     CommandName(options.command));
        return kExitFailure;
    }
    std::string error;
    const HRESULT hr = CallRegistration(module, registering, &error);
    // The text is tested before hr, so a call that filled it counts as failed whatever hr says. A
    // failure that left no text gets its words from RegistrationFailure, and both kinds print the
    // code in hex.
    if (!error.empty()) {
        std::fprintf(stderr, "tavik: %s: %s (%s)\n", CommandName(options.command), error.c_str(),
                     HresultHex(hr).c_str());
        return kExitFailure;
    }
    if (FAILED(hr)) {
        std::fprintf(stderr, "tavik: %s: %s (%s)\n", CommandName(options.command),
                     RegistrationFailure(module, registering, hr).c_str(), HresultHex(hr).c_str());
        return kExitFailure;
    }
    std::printf("%s\n", RegistrationDone(module, registering).c_str());
    return kExitSuccess;
}

}  // namespace tavik::cli
