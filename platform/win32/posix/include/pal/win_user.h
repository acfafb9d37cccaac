// Windows (user32): the foreground window, class names and posted messages.
// The windows are simulated; tests create them through pal/window_table.h.
#pragma once

#include "pal/win_types.h"

#define WM_CLOSE 0x0010

// The window in front, or null when there is none.
WINUSERAPI HWND WINAPI GetForegroundWindow(void);
// Copies at most nMaxCount - 1 characters of the class name and a terminator;
// returns the characters copied, or 0 with ERROR_INVALID_WINDOW_HANDLE.
WINUSERAPI int WINAPI GetClassNameW(HWND hWnd, LPWSTR lpClassName, int nMaxCount);
// Queues the message for the window and returns at once.
WINUSERAPI BOOL WINAPI PostMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
