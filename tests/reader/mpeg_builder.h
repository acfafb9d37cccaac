// Builds MPEG audio streams byte by byte, so that each test states its file in
// a few lines: frames of any version, layer, bitrate, sample rate, padding and
// channel mode, a first frame holding a Xing header, and junk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace tavik::test {

using Bytes = std::vector<std::uint8_t>;

enum class Mpeg { V1, V2, V25 };
enum class Channels { Stereo, JointStereo, DualChannel, Mono };

// One frame header's settings; the bitrate and sample rate must be ones the
// version and layer allow.
struct FrameSpec {
    Mpeg version = Mpeg::V1;
    int layer = 3;  // 1, 2 or 3
    std::uint32_t kbps = 128;
    std::uint32_t sampleRate = 44100;
    bool padding = false;
    Channels channels = Channels::Stereo;
};

// The 4 header bytes, without error check.
Bytes FrameHeader(const FrameSpec& spec);
// The frame's length, header and padding included (ISO/IEC 11172-3, 13818-3).
std::size_t FrameLength(const FrameSpec& spec);
// Samples that one frame carries per channel.
std::uint32_t FrameSamples(const FrameSpec& spec);
// A whole frame: its header, then body bytes of the fill value.
Bytes Frame(const FrameSpec& spec, std::uint8_t fill = 0x55);
Bytes Frames(const FrameSpec& spec, std::size_t count);
// A frame whose body is zero but for a Xing tag at the given offset from the
// header's first byte, followed by its big-endian flags word and frame count.
// With a count the flags announce frames, bytes, TOC and quality; without one
// they announce all but the frames, and the count field stays 0.
Bytes XingFrame(const FrameSpec& spec, std::optional<std::uint32_t> frameCount,
                std::size_t offset = 36);
Bytes Junk(std::size_t length, std::uint8_t value = 0x00);

}  // namespace tavik::test
