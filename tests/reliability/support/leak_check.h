// LeakSanitizer's check on demand, so that a sweep can tell which failure
// point leaked instead of learning at exit that one of them did.
#pragma once

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TAVIK_LEAK_CHECKS 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define TAVIK_LEAK_CHECKS 1
#endif

#if defined(TAVIK_LEAK_CHECKS)
#include <sanitizer/lsan_interface.h>
#endif

namespace tavik::reliability {

// False when memory is unreachable now; always true without LeakSanitizer.
inline bool NothingLeaked() {
#if defined(TAVIK_LEAK_CHECKS)
    return __lsan_do_recoverable_leak_check() == 0;
#else
    return true;
#endif
}

}  // namespace tavik::reliability
