/*
 * Composes parts of MP3 files as byte vectors, each function returning a new value and sharing no
 * state. Tag frames are overwritten in place, so they keep the length their spec gives; the tags
 * that end the audio are concatenated, with sizes computed from their content.
 */
#include "layout_builder.h"

#include <stdexcept>

#include "tag_builder.h"

namespace tavik::test {

namespace {

void Put(Bytes& bytes, std::size_t at, const Bytes& part) {
    // Throws rather than growing the frame, which would move the next header: 4 bytes at 414 do
    // not fit in 417.
    if (at + part.size() > bytes.size()) throw std::invalid_argument("tag beyond the frame");
    std::copy(part.begin(), part.end(), bytes.begin() + static_cast<long>(at));
}

Bytes LittleEndianBytes(std::uint32_t value) {
    return {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
            static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
}

}  // namespace

Bytes TagFrame(const FrameSpec& spec, const TagFrameSpec& tag) {
    Bytes frame = Frame(spec, 0x00);
    Put(frame, tag.offset, Chars(tag.id));
    if (tag.id == "VBRI") {
        Put(frame, tag.offset + 4, BigEndianBytes(1, 2));
        Put(frame, tag.offset + 10, BigEndianBytes(tag.bytes.value_or(0), 4));
        Put(frame, tag.offset + 14, BigEndianBytes(tag.frames.value_or(0), 4));
        return frame;
    }
    const std::uint32_t flags = (tag.frames ? 0x1 : 0) | (tag.bytes ? 0x2 : 0);
    Put(frame, tag.offset + 4, BigEndianBytes(flags, 4));
    std::size_t field = tag.offset + 8;
    // Counts are packed without gaps. At the default offset of 36 the byte count is at 48 after a
    // frame count, but at 44 alone.
    for (const auto& value : {tag.frames, tag.bytes}) {
        if (!value) continue;
        Put(frame, field, BigEndianBytes(*value, 4));
        field += 4;
    }
    return frame;
}

Bytes WithCrc(Bytes frame) {
    frame.at(1) &= 0xFE;
    return frame;
}

Bytes FreeFormatFrame(const FrameSpec& spec, std::size_t length, std::uint8_t fill) {
    Bytes frame = FrameHeader(spec);
    frame[2] &= 0x0F;
    frame.resize(length + (spec.padding ? (spec.layer == 1 ? 4 : 1) : 0), fill);
    return frame;
}

Bytes ApeTag(const Bytes& items, bool withHeader) {
    const auto block = [&](std::uint32_t flags) {
        // The size covers items and footer but not the header: 100 item bytes give 132 either way.
        return Concat({Chars("APETAGEX"), LittleEndianBytes(2000),
                       LittleEndianBytes(static_cast<std::uint32_t>(items.size() + 32)),
                       LittleEndianBytes(1), LittleEndianBytes(flags), Bytes(8, 0)});
    };
    const std::uint32_t hasHeader = withHeader ? 0x80000000u : 0;
    const Bytes footer = block(hasHeader);
    return withHeader ? Concat({block(hasHeader | 0x20000000u), items, footer})
                      : Concat({items, footer});
}

Bytes Lyrics3v2(const std::string& fields) {
    const std::string body = "LYRICSBEGIN" + fields;
    std::string size = std::to_string(body.size());
    // Pads to six digits; empty fields give "000011", the length of "LYRICSBEGIN" alone.
    size.insert(0, 6 - size.size(), '0');
    return Chars(body + size + "LYRICS200");
}

}  // namespace tavik::test
