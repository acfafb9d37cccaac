// Fault injection: a test control of the layer. Tests make the n-th call at a
// site fail, or every call, and read how many calls a site saw. Unused, it
// costs one relaxed atomic load per call.
#pragma once

namespace pal::fault {

enum class Site : int {
    TaskMemAlloc,    // CoTaskMemAlloc (and CoTaskMemRealloc growing a block)
    ObjectNew,       // new (std::nothrow) of the system's objects (needs tavik_fault_new linked in)
    AnyAllocation,   // either of the two above, counted together
    EventCreation,   // CreateEventW
    CreateThread,    // CreateThread
    CreateMsgQueue,  // CreateMsgQueue
    RequestPowerNotifications,  // RequestPowerNotifications
    RegistryWrite,              // RegCreateKeyExW, RegSetValueExW, RegDeleteKeyW, RegDeleteValueW
    CodePageConversion,         // MultiByteToWideChar with valid arguments
    Count
};

// The n-th call at the site from now on (1 is the next call) fails; 0 disarms.
void FailNth(Site site, unsigned n);
// Every call at the site fails while on.
void FailAlways(Site site, bool on);
// Calls seen at the site since the last Reset (failed ones included).
unsigned CallCount(Site site);
// Disarms every site and clears the counts.
void Reset();

// For the layer: counts a call at the site and tells whether it must fail.
bool ShouldFail(Site site);

}  // namespace pal::fault
