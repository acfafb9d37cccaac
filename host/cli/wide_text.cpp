/*
 * Converts between UTF-8 and UTF-16 one code point at a time, and passes file names to the
 * platform layer, because their bytes need not be UTF-8. The two text directions never fail: what
 * cannot be decoded becomes U+FFFD and the loop moves on. File names instead keep their odd bytes
 * on the way to UTF-16, or show them as escapes when printed. No state is kept between calls.
 */
#include "wide_text.h"

#include <cstdio>

#include "pal/host_controls.h"

namespace tavik::cli {
namespace {

const char32_t kReplacement = 0xFFFD;

// Appends one to four bytes, by the size of the code point: U+00E9 becomes C3 A9. Surrogates are
// not checked here, so the caller must have paired or replaced them.
void AppendUtf8(std::string* out, char32_t c) {
    if (c < 0x80) {
        *out += static_cast<char>(c);
    } else if (c < 0x800) {
        *out += static_cast<char>(0xC0 | (c >> 6));
        *out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        *out += static_cast<char>(0xE0 | (c >> 12));
        *out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        *out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        *out += static_cast<char>(0xF0 | (c >> 18));
        *out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        *out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        *out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

void AppendUtf16(std::u16string* out, char32_t c) {
    if (c < 0x10000) {
        *out += static_cast<char16_t>(c);
    } else {
        // What remains after the subtraction fits in 20 bits, ten for each surrogate: U+1F600
        // leaves 0xF600 and gives D83D DE00.
        c -= 0x10000;
        *out += static_cast<char16_t>(0xD800 | (c >> 10));
        *out += static_cast<char16_t>(0xDC00 | (c & 0x3FF));
    }
}

}  // namespace

std::u16string Utf8ToUtf16(const std::string& text) {
    std::u16string out;
    size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        // The lead byte's high bits give the length; 0 marks a continuation byte or another byte
        // that cannot start a sequence.
        const int length = lead < 0x80         ? 1
                           : (lead >> 5) == 6  ? 2
                           : (lead >> 4) == 14 ? 3
                           : (lead >> 3) == 30 ? 4
                                               : 0;
        char32_t c = length == 1   ? lead
                     : length == 2 ? lead & 0x1F
                     : length == 3 ? lead & 0x0F
                                   : lead & 0x07;
        // Checked before the loop, so that a sequence cut off by the end of the text is never read
        // past it.
        bool valid = length > 0 && i + static_cast<size_t>(length) <= text.size();
        for (int k = 1; valid && k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + static_cast<size_t>(k)]);
            valid = (next & 0xC0) == 0x80;
            c = (c << 6) | (next & 0x3F);
        }
        static const char32_t kSmallest[5] = {0, 0, 0x80, 0x800, 0x10000};
        // Rejects overlong forms (C0 80 would decode to 0), surrogates and values past U+10FFFF.
        valid = valid && c >= kSmallest[length] && c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF);
        AppendUtf16(&out, valid ? c : kReplacement);
        // After a bad sequence only one byte is skipped, so a good character right behind it is
        // still found. A text ending in E2 82 gives two U+FFFD.
        i += valid ? static_cast<size_t>(length) : 1;
    }
    return out;
}

std::string Utf16ToUtf8(const std::u16string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i];
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            AppendUtf8(&out, 0x10000 + ((char32_t(unit) - 0xD800) << 10) + (text[i + 1] - 0xDC00));
            ++i;
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            // A surrogate without its partner; the next unit is left to be read on its own.
            AppendUtf8(&out, kReplacement);
        } else {
            AppendUtf8(&out, unit);
        }
    }
    return out;
}

std::string Utf16ToUtf8(const WCHAR* text) {
    return text == nullptr ? std::string() : Utf16ToUtf8(std::u16string(text));
}

std::u16string FileNameToUtf16(const std::string& bytes) {
    return pal::file_name::Wide(bytes);
}

std::string FileNameFromUtf16(const WCHAR* name) {
    const std::u16string text = name == nullptr ? std::u16string() : std::u16string(name);
    return pal::file_name::Bytes(text).value_or(Utf16ToUtf8(text));
}

std::string ShownFileName(const std::string& bytes) {
    std::string shown;
    for (size_t i = 0; i < bytes.size();) {
        const pal::unicode::Utf8Sequence sequence = pal::unicode::ReadUtf8Sequence(bytes, i);
        if (sequence.valid) {
            shown.append(bytes, i, sequence.length);
        } else {
            for (size_t k = 0; k < sequence.length; ++k) {
                char escaped[8];
                // The cast keeps a negative char from being widened to eight hex digits. An escape
                // is four characters, so it fits the buffer.
                std::snprintf(escaped, sizeof escaped, "\\x%02X",
                              static_cast<unsigned char>(bytes[i + k]));
                shown += escaped;
            }
        }
        i += sequence.length;
    }
    return shown;
}

}  // namespace tavik::cli
