// Builds the parts of a file's layout that encoders and taggers add around
// the audio: tag frames (Xing, Info, VBRI) at any offset, frames with a CRC,
// free-format frames, and the APEv2, Lyrics3v2 and appended ID3v2.4 tags
// that end the audio.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "mpeg_builder.h"

namespace tavik::test {

// A first frame with zero side information and a tag: "Xing" or "Info" with
// its flags and the frame and byte counts given, or "VBRI" (version 1, the
// byte count at +10 and the frame count at +14), at `offset` from the
// header's first byte.
struct TagFrameSpec {
    std::string id = "Xing";
    std::optional<std::uint32_t> frames;
    std::optional<std::uint32_t> bytes;
    std::size_t offset = 36;
};
Bytes TagFrame(const FrameSpec& spec, const TagFrameSpec& tag);

// The frame with its protection bit cleared: a 2-byte CRC follows the header.
Bytes WithCrc(Bytes frame);

// A free-format frame (bitrate index 0) of `length` bytes without padding;
// with padding one slot more.
Bytes FreeFormatFrame(const FrameSpec& spec, std::size_t length, std::uint8_t fill = 0x55);

// An APEv2 tag over the items' bytes: the footer, and the header in front
// when asked for.
Bytes ApeTag(const Bytes& items, bool withHeader);
// A Lyrics3v2 block: "LYRICSBEGIN", the fields, the size and "LYRICS200".
Bytes Lyrics3v2(const std::string& fields);

}  // namespace tavik::test
