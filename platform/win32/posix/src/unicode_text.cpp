#include "unicode_text.h"

#include <cstdint>

#include "pal/unicode.h"

namespace pal::text {
namespace {

constexpr char16_t kReplacement = unicode::kReplacement;

// Windows-1252 from 0x80 to 0x9F; every other byte is its own code point.
constexpr char16_t kWindows1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80-87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88-8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90-97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98-9F
};

}  // namespace

Utf16 DecodeWindows1252(std::string_view bytes) {
    Utf16 result;
    result.text.reserve(bytes.size());
    for (char byte : bytes) {
        // Where char is signed, byte 0x80 is negative and would miss the table; as unsigned it
        // selects entry 0, U+20AC.
        const unsigned char b = static_cast<unsigned char>(byte);
        result.text += (b >= 0x80 && b <= 0x9F) ? kWindows1252High[b - 0x80] : char16_t{b};
    }
    return result;
}

Utf16 DecodeUtf8(std::string_view bytes) {
    Utf16 result;
    result.text.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        const unicode::Utf8Sequence sequence = unicode::ReadUtf8Sequence(bytes, i);
        if (sequence.valid) {
            unicode::AppendUtf16(result.text, sequence.code);
        } else {
            result.text += kReplacement;  // the maximal subpart read
            result.hadInvalid = true;
        }
        i += sequence.length;
    }
    return result;
}

Utf8 EncodeUtf8(std::u16string_view text) {
    Utf8 result;
    result.bytes.reserve(text.size());
    // The loop has no step of its own: NextCodePoint advances i, by two units for a surrogate
    // pair.
    for (std::size_t i = 0; i < text.size();) {
        char32_t c = unicode::NextCodePoint(text, i);
        if (unicode::IsSurrogate(c)) {
            c = kReplacement;
            result.hadInvalid = true;
        }
        unicode::AppendUtf8(result.bytes, c);
    }
    return result;
}

}  // namespace pal::text
