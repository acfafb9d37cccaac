#include "log_message.h"

#include <cstdarg>

#include <widetext.h>

namespace {

// wsprintfW writes at most this many characters, the terminator included.
constexpr int kMessageChars = 1024;
constexpr int kLineChars = 260;
// "(4294967295) " and "\n" around the text, with the terminator.
constexpr int kFrameChars = 15;

}  // namespace

void LogMessage(LPCWSTR text) {
    WCHAR fitted[kLineChars - kFrameChars];
    lstrcpynW(fitted, text ? text : W(""), kLineChars - kFrameChars);
    WCHAR line[kLineChars];
    wsprintfW(line, W("(%lu) %s\n"), GetTickCount(), fitted);
    OutputDebugStringW(line);
}

void LogFormattedMessage(LPCWSTR format, ...) {
    WCHAR message[kMessageChars];
    va_list args;
    va_start(args, format);
    wvsprintfW(message, format, args);
    va_end(args);
    LogMessage(message);
}
