// MPEG audio frame headers, decoded independently of the filter's reader so
// that what a renderer counts is a second opinion on what was delivered.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace tavik::render {

struct MpegFrameHeader {
    int version;     // 1 for MPEG-1, 2 for MPEG-2, 25 for MPEG-2.5
    int layer;       // 1, 2 or 3
    int bitrate;     // bits per second
    int sampleRate;  // Hz
    int channels;    // 1 for single channel, else 2
    bool padding;
    int frameBytes;       // header, side information, data and padding
    int samplesPerFrame;  // PCM samples per channel
};

// The header at `data`, or nothing when the 4 bytes are no valid header of a
// frame with a known size (free format has none).
std::optional<MpegFrameHeader> ParseMpegFrameHeader(const uint8_t* data, size_t size);

// The same, free format included: its headers have bitrate and frameBytes 0.
std::optional<MpegFrameHeader> ParseMpegHeaderFields(const uint8_t* data, size_t size);

// How a block of bytes splits into whole frames laid end to end.
struct FrameSplit {
    int frames = 0;
    size_t framedBytes = 0;  // bytes of the whole frames, from the start
    double seconds = 0;      // playing time of those frames
};

// A free-format frame's size is the distance to the next header like it, less
// its padding; `freeFormatBytes` keeps that length from block to block, so
// that the last frame of a block, and a block of one frame, are sized too
// (0 while no length has been seen).
FrameSplit SplitIntoFrames(const uint8_t* data, size_t size, size_t& freeFormatBytes);

}  // namespace tavik::render
