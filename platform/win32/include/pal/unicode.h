// Code points in UTF-16 and UTF-8: the pieces that the code-page conversion,
// the registry file and the tests' log capture share. What an unpaired
// surrogate becomes is each caller's choice, so these pass it through.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace pal::unicode {

constexpr char32_t kReplacement = 0xFFFD;

constexpr bool IsHighSurrogate(char32_t unit) {
    return unit >= 0xD800 && unit < 0xDC00;
}
constexpr bool IsLowSurrogate(char32_t unit) {
    return unit >= 0xDC00 && unit < 0xE000;
}
constexpr bool IsSurrogate(char32_t unit) {
    return unit >= 0xD800 && unit < 0xE000;
}

// The code point that starts at text[i], joining a surrogate pair, and moves
// i past it. An unpaired surrogate comes back as itself.
inline char32_t NextCodePoint(std::u16string_view text, std::size_t& i) {
    const char32_t unit = text[i++];
    if (IsHighSurrogate(unit) && i < text.size() && IsLowSurrogate(text[i])) {
        return 0x10000 + ((unit - 0xD800) << 10) + (text[i++] - 0xDC00u);
    }
    return unit;
}

// One to four bytes for a code point up to U+10FFFF, each handed to put; a
// surrogate takes the three bytes of its value.
template <typename Put>
void PutUtf8(char32_t c, Put put) {
    if (c < 0x80) {
        put(static_cast<char>(c));
    } else if (c < 0x800) {
        put(static_cast<char>(0xC0 | (c >> 6)));
        put(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        put(static_cast<char>(0xE0 | (c >> 12)));
        put(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        put(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        put(static_cast<char>(0xF0 | (c >> 18)));
        put(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        put(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        put(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

inline void AppendUtf8(std::string& out, char32_t c) {
    PutUtf8(c, [&out](char byte) { out += byte; });
}

// The UTF-8 sequence that starts at bytes[i]: a well-formed one with its
// code point, or else the maximal subpart of an ill-formed one (at least one
// byte), as the Unicode Standard defines it. Overlong forms, surrogates and
// code points above U+10FFFF are ill-formed.
struct Utf8Sequence {
    std::size_t length;
    bool valid;
    char32_t code;
};

inline Utf8Sequence ReadUtf8Sequence(std::string_view bytes, std::size_t i) {
    const unsigned char b = static_cast<unsigned char>(bytes[i]);
    if (b < 0x80) return {1, true, b};
    // What the lead byte starts: how many continuation bytes follow, and the
    // range the first of them must lie in.
    int continuations = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    char32_t code = 0;
    if (b >= 0xC2 && b <= 0xDF) {
        continuations = 1;
        code = b & 0x1Fu;
    } else if (b >= 0xE0 && b <= 0xEF) {
        continuations = 2;
        code = b & 0x0Fu;
        if (b == 0xE0) low = 0xA0;
        if (b == 0xED) high = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        continuations = 3;
        code = b & 0x07u;
        if (b == 0xF0) low = 0x90;
        if (b == 0xF4) high = 0x8F;
    } else {
        return {1, false, 0};
    }
    std::size_t next = i + 1;
    for (int k = 0; k < continuations; ++k, ++next) {
        const unsigned char t = next < bytes.size() ? static_cast<unsigned char>(bytes[next]) : 0;
        if (next >= bytes.size() || t < (k == 0 ? low : 0x80) || t > (k == 0 ? high : 0xBF))
            return {next - i, false, 0};
        code = (code << 6) | (t & 0x3Fu);
    }
    return {next - i, true, code};
}

// One unit, or a surrogate pair above U+FFFF.
inline void AppendUtf16(std::u16string& out, char32_t c) {
    if (c < 0x10000) {
        out += static_cast<char16_t>(c);
    } else {
        c -= 0x10000;
        out += static_cast<char16_t>(0xD800 + (c >> 10));
        out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    }
}

}  // namespace pal::unicode
