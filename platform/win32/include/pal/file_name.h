// File names between the POSIX file system's bytes and the UTF-16 of the
// platform's interfaces. Bytes that are UTF-8 become their characters; every
// other byte B becomes the lone low surrogate U+DC00 + B (U+DC80..U+DCFF),
// which no UTF-8 text decodes to, and goes back to B on the way down. So any
// name on disk survives the trip through a UTF-16 path and opens the same
// file. Everything here is inline: the file-source library uses it without
// the layer's library or the C++ runtime's.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "pal/unicode.h"

namespace pal::file_name {

constexpr char32_t kEscapedByteBase = 0xDC00;

// The unit that carries a byte that is not part of UTF-8 text.
constexpr bool IsEscapedByte(char32_t unit) {
    return unit >= kEscapedByteBase + 0x80 && unit <= kEscapedByteBase + 0xFF;
}

// The UTF-16 name of a file name's bytes.
inline std::u16string Wide(std::string_view bytes) {
    std::u16string name;
    name.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        const unicode::Utf8Sequence sequence = unicode::ReadUtf8Sequence(bytes, i);
        if (sequence.valid) {
            unicode::AppendUtf16(name, sequence.code);
        } else {
            for (std::size_t k = 0; k < sequence.length; ++k)
                name += static_cast<char16_t>(kEscapedByteBase +
                                              static_cast<unsigned char>(bytes[i + k]));
        }
        i += sequence.length;
    }
    return name;
}

// The most bytes a name of `units` UTF-16 units takes, without a terminator.
constexpr std::size_t MostBytes(std::size_t units) {
    return units * 3;
}

// Writes the bytes of a UTF-16 name at `out` (MostBytes of room) and returns
// their end; null when the name holds a surrogate that is neither half of a
// pair nor an escaped byte, which no name on disk can match.
inline char* WriteBytes(std::u16string_view name, char* out) {
    for (std::size_t i = 0; i < name.size();) {
        const char32_t c = unicode::NextCodePoint(name, i);
        if (IsEscapedByte(c)) {
            *out++ = static_cast<char>(c - kEscapedByteBase);
            continue;
        }
        if (unicode::IsSurrogate(c)) return nullptr;
        unicode::PutUtf8(c, [&out](char byte) { *out++ = byte; });
    }
    return out;
}

// The bytes of a UTF-16 name; nothing when WriteBytes refuses it.
inline std::optional<std::string> Bytes(std::u16string_view name) {
    std::string bytes(MostBytes(name.size()), '\0');
    const char* end = WriteBytes(name, bytes.data());
    if (end == nullptr) return std::nullopt;
    bytes.resize(static_cast<std::size_t>(end - bytes.data()));
    return bytes;
}

}  // namespace pal::file_name
