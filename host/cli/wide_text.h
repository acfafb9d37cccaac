// UTF-8 text of the command line and the terminal against the UTF-16 text of
// the platform's interfaces.
#pragma once

#include <windows.h>

#include <string>

namespace tavik::cli {

// Invalid sequences become U+FFFD.
std::u16string Utf8ToUtf16(const std::string& text);
std::string Utf16ToUtf8(const std::u16string& text);
std::string Utf16ToUtf8(const WCHAR* text);  // 0-terminated; null gives ""

}  // namespace tavik::cli
