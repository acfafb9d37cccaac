// The module's one diagnostic routine, and the formatting of the messages
// that carry values.
#pragma once

#include <windows.h>

// Writes "(tick) text\n" to the debugger output. Safe on any thread; a text
// too long for the 260-character line is cut, never written past it.
void LogMessage(LPCWSTR text);

// Formats a message that carries values with wsprintfW, into a buffer of
// 1024 characters of the caller's own (as much as wsprintfW ever writes),
// and logs it. Safe on any thread: messages of two filters never share a
// buffer.
void LogFormattedMessage(LPCWSTR format, ...);
