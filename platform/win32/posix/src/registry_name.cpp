#include "registry_name.h"

#include "pal/unicode.h"

namespace pal::registry {
namespace {

constexpr std::size_t kMaxKeyName = 255;
constexpr std::size_t kMaxValueName = 16383;

// Upper case for the scripts whose names the registry meets: ASCII, Latin-1,
// Latin Extended-A, Greek and Cyrillic. Other units compare as they are.
char16_t UpperCase(char16_t c) {
    if (c >= u'a' && c <= u'z') return c - 0x20;
    if (c < 0x80) return c;
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 0x20;
    if (c == 0xFF) return 0x178;
    if (c == 0x131) return u'I';  // dotless i
    // Latin Extended-A pairs capital and small letters; the small one is odd
    // except in the runs U+0139..U+0148 and U+0179..U+017E.
    if ((c >= 0x100 && c <= 0x137) || (c >= 0x14A && c <= 0x177)) return (c & 1) ? c - 1 : c;
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return (c & 1) ? c : c - 1;
    if (c == 0x3AC) return 0x386;  // Greek small letters with tonos
    if (c >= 0x3AD && c <= 0x3AF) return c - 0x25;
    if (c == 0x3CC) return 0x38C;
    if (c == 0x3CD || c == 0x3CE) return c - 0x3F;
    if (c == 0x3C2) return 0x3A3;  // final sigma
    if (c >= 0x3B1 && c <= 0x3CB) return c - 0x20;
    if (c >= 0x430 && c <= 0x44F) return c - 0x20;
    if (c >= 0x450 && c <= 0x45F) return c - 0x50;
    return c;
}

}  // namespace

std::u16string FoldName(std::u16string_view name) {
    std::u16string folded(name);
    for (char16_t& unit : folded) unit = UpperCase(unit);
    return folded;
}

bool IsValidKeyName(std::u16string_view name) {
    if (name.empty() || name.size() > kMaxKeyName) return false;
    for (std::size_t i = 0; i < name.size();) {
        // A surrogate pair joins; an unpaired surrogate stays one and is refused.
        const char32_t c = unicode::NextCodePoint(name, i);
        if (c < 0x20 || c == 0x7F || c == u'\\' || unicode::IsSurrogate(c)) return false;
    }
    return true;
}

bool IsValidValueName(std::u16string_view name) {
    return name.size() <= kMaxValueName;
}

LSTATUS SplitKeyPath(std::u16string_view path, std::vector<std::u16string_view>* names) {
    names->clear();
    if (!path.empty() && path.back() == u'\\') path.remove_suffix(1);
    if (path.empty()) return ERROR_SUCCESS;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = path.find(u'\\', start);
        const std::u16string_view name = path.substr(start, end - start);
        if (name.empty()) return ERROR_BAD_PATHNAME;
        names->push_back(name);
        if (end == std::u16string_view::npos) return ERROR_SUCCESS;
        start = end + 1;
    }
}

}  // namespace pal::registry
