/*
 * Converts Windows-1252 and UTF-8 bytes to UTF-16, and UTF-16 to UTF-8. No conversion stops at bad
 * input: DecodeUtf8 and EncodeUtf8 put in kReplacement, set hadInvalid and go on, so a caller that
 * must refuse such input has to test the flag. DecodeUtf8 takes the rules for each multi-byte
 * sequence from ReadLead and checks the bytes that follow against them.
 */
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

// What a lead byte starts: how many continuation bytes follow, the range the
// first of them must lie in (which excludes overlong forms, surrogates and
// code points above U+10FFFF), and the lead's payload bits.
struct Lead {
    int continuations;
    unsigned char low;
    unsigned char high;
    std::uint32_t bits;
};

// ED is tested before the range E1 to EF that contains it; otherwise its narrower limit would be
// lost and encoded surrogates would pass. Stray continuation bytes, C0, C1 and F5 upwards return
// false and leave lead unset.
bool ReadLead(unsigned char b, Lead& lead) {
    if (b >= 0xC2 && b <= 0xDF) {
        lead = {1, 0x80, 0xBF, b & 0x1Fu};
    } else if (b == 0xE0) {
        lead = {2, 0xA0, 0xBF, 0};
    } else if (b == 0xED) {
        lead = {2, 0x80, 0x9F, 0x0D};
    } else if (b >= 0xE1 && b <= 0xEF) {
        lead = {2, 0x80, 0xBF, b & 0x0Fu};
    } else if (b == 0xF0) {
        lead = {3, 0x90, 0xBF, 0};
    } else if (b >= 0xF1 && b <= 0xF3) {
        lead = {3, 0x80, 0xBF, b & 0x07u};
    } else if (b == 0xF4) {
        lead = {3, 0x80, 0x8F, 0x04};
    } else {
        return false;
    }
    return true;
}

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
    std::size_t i = 0;
    while (i < bytes.size()) {
        const unsigned char b = static_cast<unsigned char>(bytes[i]);
        if (b < 0x80) {
            result.text += char16_t{b};
            ++i;
            continue;
        }
        Lead lead;
        if (!ReadLead(b, lead)) {
            result.text += kReplacement;
            result.hadInvalid = true;
            ++i;
            continue;
        }
        std::uint32_t c = lead.bits;
        std::size_t next = i + 1;
        bool complete = true;
        for (int k = 0; k < lead.continuations; ++k, ++next) {
            const unsigned char low = k == 0 ? lead.low : 0x80;
            const unsigned char high = k == 0 ? lead.high : 0xBF;
            const unsigned char t =
                next < bytes.size() ? static_cast<unsigned char>(bytes[next]) : 0;
            if (next >= bytes.size() || t < low || t > high) {
                complete = false;
                break;
            }
            // Each continuation byte adds six bits: E2 82 AC takes c from 0x2 to 0x82 to 0x20AC.
            c = (c << 6) | (t & 0x3Fu);
        }
        if (complete) {
            unicode::AppendUtf16(result.text, c);
        } else {
            result.text += kReplacement;  // the maximal subpart read so far
            result.hadInvalid = true;
        }
        // After a failure next is at the offending byte, not past it, so that byte is read again
        // as a lead: E2 82 41 gives U+FFFD and then A.
        i = next;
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
