// Text conversions behind MultiByteToWideChar, WideCharToMultiByte and the
// debugger output. Invalid input is replaced by U+FFFD and reported.
#pragma once

#include <string>
#include <string_view>

namespace pal::text {

struct Utf16 {
    std::u16string text;
    bool hadInvalid = false;
};

struct Utf8 {
    std::string bytes;
    bool hadInvalid = false;
};

// Windows-1252; its five undefined bytes map to the C1 controls of the same value.
Utf16 DecodeWindows1252(std::string_view bytes);
// Each maximal ill-formed subsequence becomes one U+FFFD, as the Unicode
// Standard recommends; supplementary characters become surrogate pairs.
Utf16 DecodeUtf8(std::string_view bytes);
// An unpaired surrogate becomes U+FFFD.
Utf8 EncodeUtf8(std::u16string_view text);

}  // namespace pal::text
