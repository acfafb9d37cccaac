// Sleeps and the tick count, both on the monotonic clock.
#include <chrono>
#include <thread>

#include <windows.h>

WINBASEAPI void WINAPI Sleep(DWORD dwMilliseconds) {
    // Zero does not sleep at all: it only offers the processor to other threads.
    if (dwMilliseconds == 0) {
        std::this_thread::yield();
        return;
    }
    // Taken as a number, INFINITE would end after about 49.7 days, so it gets a loop that never
    // returns.
    if (dwMilliseconds == INFINITE) {
        for (;;) std::this_thread::sleep_for(std::chrono::hours(24));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(dwMilliseconds));
}

WINBASEAPI DWORD WINAPI GetTickCount(void) {
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<DWORD>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}
