// The filter's LoadByRingTone setting (one frame per sample) for this run
// only: a value that this process's registry reads find ahead of the user's
// own, and that never reaches the registry file, so that neither the user's
// setting nor another run of the command ever sees it.
#pragma once

#include <windows.h>

#include <string>

namespace tavik::cli {

// A failure, with the reason in words, when the platform refuses the value.
HRESULT UseRingToneForThisRun(std::string* error);

}  // namespace tavik::cli
