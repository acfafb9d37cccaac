// The filter's settings for this run only: values that this process's
// registry reads find ahead of the registry's own, and that never reach the
// registry file, so that neither the user's settings nor another run of the
// command ever sees them.
#pragma once

#include <windows.h>

#include <string>

namespace tavik::cli {

// Each gives a failure, with the reason in words, when the platform refuses the value.
// LoadByRingTone: one frame per sample.
HRESULT UseRingToneForThisRun(std::string* error);
// ExactLayout: the file's layout read exactly.
HRESULT UseExactLayoutForThisRun(std::string* error);

}  // namespace tavik::cli
