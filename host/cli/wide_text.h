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

// File names, whose bytes need not be UTF-8, as the platform's UTF-16 paths
// carry them (each byte that is not UTF-8 as one unit U+DC80..U+DCFF) and
// back; a UTF-16 name that no bytes can stand for comes back as its text.
std::u16string FileNameToUtf16(const std::string& bytes);
std::string FileNameFromUtf16(const WCHAR* name);

// A file name as the command shows it, in text and JSON alike: UTF-8, each
// byte that is not UTF-8 written \xHH ("bad\xFF\xFEname.mp3").
std::string ShownFileName(const std::string& bytes);

}  // namespace tavik::cli
