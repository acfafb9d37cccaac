// The module's one diagnostic routine and its message formatting buffer.
#pragma once

#include <windows.h>

// Writes "(tick) text\n" to the debugger output. Safe on any thread; a text
// too long for the 260-character line is cut, never written past it.
void LogMessage(LPCWSTR text);

// Module-wide buffer in which messages that carry values are formatted with
// wsprintfW before LogMessage. No lock: used during Load, before the pin
// exists, and otherwise only under the pin's lock.
constexpr int kMessageBufferChars = 1024;
extern WCHAR g_szMessageBuffer[kMessageBufferChars];
