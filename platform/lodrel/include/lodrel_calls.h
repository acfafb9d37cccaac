// The file-source library's count of its routine calls in progress, for the
// platform's power handling: before the machine may sleep, it waits until no
// call is reading the file. Not part of the table that readers use.
#pragma once

#include <lodrel.h>

// Routine calls that have begun and not yet returned, on every thread.
LODRELAPI LONG LodrelCallsInProgress(void);

typedef void (*PFN_LODREL_CALLS_ENDED)(void);
// Runs on the returning thread each time the last call in progress ends;
// null stops it. One at a time: a later one replaces the earlier.
LODRELAPI void LodrelSetCallsEndedCallback(PFN_LODREL_CALLS_ENDED callback);

typedef void (*PFN_LODREL_CALL_HOOK)(void);
// A seam for tests: runs inside every routine call, already counted, before
// the call's own work, so that a test can hold a call open. Null removes it.
LODRELAPI void LodrelSetCallHook(PFN_LODREL_CALL_HOOK hook);
