// The file library's calls in progress (Lodrel, the layer's own), as the
// power handling waits for them to end before it lets the system sleep.
#pragma once

#include <windows.h>

namespace pal::power {

// Waits until no routine call of the file library loaded in this process is
// in progress, for at most timeoutMs; true once none is. Without the library
// loaded there are none.
bool WaitForFileAccessToStop(DWORD timeoutMs);
// Ends the waits in progress at once, as a source that stops does.
void AbandonFileAccessWaits();

}  // namespace pal::power
