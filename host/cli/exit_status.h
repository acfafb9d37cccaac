// The command's exit statuses, as its help lists them.
#pragma once

#include <string>

namespace tavik::cli {

enum ExitStatus : int {
    kExitSuccess = 0,
    kExitFailure = 1,  // the tool itself, its module, its output files
    kExitUsage = 2,
    kExitLoadFailed = 3,    // a file could not be loaded or connected
    kExitStreamFailed = 4,  // a stream failed while playing
    kExitSignalBase = 128,  // interrupted: 128 + the signal (130 for Ctrl-C), as a shell says
};

// What an interrupted run says: "interrupted", and for any signal but Ctrl-C, which.
std::string InterruptionText(int signal);

}  // namespace tavik::cli
