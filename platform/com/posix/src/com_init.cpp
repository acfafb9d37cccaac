// Per-thread COM initialisation.
#include <objbase.h>

#include "com_runtime.h"

namespace {

struct ThreadCom {
    ULONG initCount = 0;
    DWORD concurrency = COINIT_MULTITHREADED;  // of the first successful call
};

// Each thread has its own copy, so the count and the mode are used without a lock.
thread_local ThreadCom t_com;

constexpr DWORD kKnownFlags =
    COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE | COINIT_SPEED_OVER_MEMORY;

}  // namespace

namespace pal::com {

bool ThreadHasCom() {
    return t_com.initCount > 0;
}

}  // namespace pal::com

WINOLEAPI CoInitializeEx(LPVOID pvReserved, DWORD dwCoInit) {
    if (pvReserved != nullptr || (dwCoInit & ~kKnownFlags) != 0) return E_INVALIDARG;
    const DWORD concurrency = dwCoInit & COINIT_APARTMENTTHREADED;
    if (t_com.initCount > 0) {
        // Just the apartment bit is compared: after a first call with 0x2, a call with 0x6 nests,
        // while 0x0 is refused. A refused call leaves the count alone and must not be matched by a
        // CoUninitialize.
        if (concurrency != t_com.concurrency) return RPC_E_CHANGED_MODE;
        ++t_com.initCount;
        return S_FALSE;
    }
    t_com.initCount = 1;
    t_com.concurrency = concurrency;
    // Runs for the outermost initialisation only, paired with ThreadLeftCom when the count returns
    // to 0, so nested calls do not count a thread twice.
    pal::com::ThreadEnteredCom();
    return S_OK;
}

WINOLEAPI CoInitialize(LPVOID pvReserved) {
    return CoInitializeEx(pvReserved, COINIT_APARTMENTTHREADED);
}

WINOLEAPI_(void) CoUninitialize(void) {
    if (t_com.initCount == 0) return;  // unbalanced: nothing to close
    if (--t_com.initCount == 0) pal::com::ThreadLeftCom();
}
