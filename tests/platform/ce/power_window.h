// The layer's power broadcast window on Windows, as the tests that send it
// the system's broadcasts find it.
#pragma once

#include <windows.h>

#include <widetext.h>

namespace tavik::test {

// This process's window, or null. Message-only windows of every process on
// the desktop are found by their class, so the owner is checked.
inline HWND ThisProcessPowerWindow() {
    HWND window = nullptr;
    while ((window = FindWindowExW(HWND_MESSAGE, window, W("TavikPowerBroadcasts"), nullptr))) {
        DWORD process = 0;
        GetWindowThreadProcessId(window, &process);
        if (process == GetCurrentProcessId()) return window;
    }
    return nullptr;
}

// Waits until this process has its window, as it does once a request for
// notifications has returned; null when the time ran out.
inline HWND WaitForThisProcessPowerWindow(DWORD timeoutMs) {
    for (DWORD waited = 0;; ++waited) {
        if (const HWND window = ThisProcessPowerWindow()) return window;
        if (waited == timeoutMs) return nullptr;
        Sleep(1);
    }
}

}  // namespace tavik::test
