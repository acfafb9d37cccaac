#include "log_message.h"

#include <widetext.h>

WCHAR g_szMessageBuffer[kMessageBufferChars];

namespace {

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
