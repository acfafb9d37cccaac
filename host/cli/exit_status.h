// The command's exit statuses, as its help lists them.
#pragma once

namespace tavik::cli {

enum ExitStatus : int {
    kExitSuccess = 0,
    kExitFailure = 1,  // the tool itself, its module, its output files
    kExitUsage = 2,
    kExitLoadFailed = 3,    // a file could not be loaded or connected
    kExitStreamFailed = 4,  // a stream failed while playing
    kExitInterrupted = 130,
};

}  // namespace tavik::cli
