// The layer's power manager, as tests and the command-line host drive it: each
// announcement goes, as one POWER_BROADCAST, to every queue registered with
// RequestPowerNotifications for its code. Messages are written without
// waiting: a queue that is full, too small for the message, or without a
// reader (and not made to allow that) misses it.
#pragma once

#include <windows.h>

namespace pal::power {

// Sends a notification with any code and flags; the state name may be null
// (sent as an empty name). Returns the number of queues that took it.
int Broadcast(DWORD code, DWORD flags, LPCWSTR stateName);

// PBT_TRANSITION into a system power state, which Resume then reports as the
// state the device resumes from. The device starts in "on".
int Transition(DWORD stateFlags, LPCWSTR stateName);
int Suspend();     // POWER_STATE_SUSPEND, "suspend"
int Unattended();  // POWER_STATE_UNATTENDED, "unattended"
int On();          // POWER_STATE_ON, "on"
// PBT_RESUME with the flags and name of the last transition.
int Resume();

// Registrations now held: one per successful RequestPowerNotifications not yet stopped.
int Registrations();
// Waits until at least count queues are registered; false when the time ran out.
bool WaitForRegistrations(int count, DWORD timeoutMs);
// Waits until every registered queue has been read empty; false when the time
// ran out. A reader that has taken a message may still be acting on it.
bool WaitUntilRead(DWORD timeoutMs);

}  // namespace pal::power
