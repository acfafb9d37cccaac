// The named power transitions of pal/power_manager.h, the same on every
// platform: each is a transition with its state's flags and name.
#include "pal/power_manager.h"
#include "system_power.h"

#include <pm.h>
#include <widetext.h>

namespace pal::power {

int Suspend() {
    return Transition(POWER_STATE_SUSPEND, W("suspend"));
}
int Unattended() {
    return Transition(POWER_STATE_UNATTENDED, W("unattended"));
}
int On() {
    return Transition(POWER_STATE_ON, W("on"));
}

void SystemResumed() {
    On();
}

}  // namespace pal::power
