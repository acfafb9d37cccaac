/*
 * Turns a FrameSpec into the bytes of an MPEG audio stream. FrameHeader looks up the bitrate and
 * sample rate in tables ordered like the header's index fields and packs four bytes, which Frame
 * extends to the length from FrameLength. Frames and XingFrame start from Frame, so a setting the
 * tables lack makes them throw too.
 */
#include "mpeg_builder.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <stdexcept>

namespace tavik::test {

namespace {

using Row = std::array<std::uint32_t, 14>;

// kbit/s for bitrate indexes 1 to 14.
constexpr Row kMpeg1Layer1 = {32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448};
constexpr Row kMpeg1Layer2 = {32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384};
constexpr Row kMpeg1Layer3 = {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
constexpr Row kLowRateLayer1 = {32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256};
constexpr Row kLowRateLayer2And3 = {8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};

const Row& BitrateRow(const FrameSpec& spec) {
    if (spec.version == Mpeg::V1) {
        return spec.layer == 1 ? kMpeg1Layer1 : spec.layer == 2 ? kMpeg1Layer2 : kMpeg1Layer3;
    }
    return spec.layer == 1 ? kLowRateLayer1 : kLowRateLayer2And3;
}

// The order is the header's rate index: for V1, 44100 is 0, 48000 is 1 and 32000 is 2.
std::array<std::uint32_t, 3> SampleRates(Mpeg version) {
    switch (version) {
        case Mpeg::V1:
            return {44100, 48000, 32000};
        case Mpeg::V2:
            return {22050, 24000, 16000};
        case Mpeg::V25:
            break;
    }
    return {11025, 12000, 8000};
}

template <typename Table>
std::uint8_t IndexIn(const Table& table, std::uint32_t value, const char* what) {
    const auto found = std::find(table.begin(), table.end(), value);
    if (found == table.end()) throw std::invalid_argument(what);
    return static_cast<std::uint8_t>(std::distance(table.begin(), found));
}

std::uint8_t VersionBits(Mpeg version) {
    switch (version) {
        case Mpeg::V1:
            return 3;
        case Mpeg::V2:
            return 2;
        case Mpeg::V25:
            break;
    }
    return 0;
}

void PutBigEndian(Bytes& bytes, std::size_t at, std::uint32_t value) {
    // Most significant byte first: 5000, or 0x1388, is stored as 00 00 13 88. The at() call throws
    // if the field runs past the end.
    for (int i = 0; i < 4; ++i) bytes.at(at + i) = static_cast<std::uint8_t>(value >> (24 - 8 * i));
}

}  // namespace

Bytes FrameHeader(const FrameSpec& spec) {
    if (spec.layer < 1 || spec.layer > 3) throw std::invalid_argument("layer");
    // The rows start at header index 1, hence the + 1: 128 kbit/s is at position 8 of kMpeg1Layer3
    // and gets index 9.
    const std::uint8_t bitrateIndex = IndexIn(BitrateRow(spec), spec.kbps, "bitrate") + 1;
    const std::uint8_t rateIndex = IndexIn(SampleRates(spec.version), spec.sampleRate, "rate");
    const auto layerBits = static_cast<std::uint8_t>(4 - spec.layer);
    // The default spec gives FF FB 90 00. The lowest bit of the second byte is set to say that no
    // checksum follows the header.
    return {0xFF,
            static_cast<std::uint8_t>(0xE0 | VersionBits(spec.version) << 3 | layerBits << 1 | 1),
            static_cast<std::uint8_t>(bitrateIndex << 4 | rateIndex << 2 | spec.padding << 1),
            static_cast<std::uint8_t>(static_cast<int>(spec.channels) << 6)};
}

std::size_t FrameLength(const FrameSpec& spec) {
    const std::size_t bitrate = spec.kbps * 1000;
    const std::size_t padding = spec.padding ? 1 : 0;
    if (spec.layer == 1) return (12 * bitrate / spec.sampleRate + padding) * 4;
    // An eighth of the frame's samples, 576 / 8 or 1152 / 8. At the defaults, 144 * 128000 / 44100
    // rounds down to 417.
    const std::size_t slots = spec.layer == 3 && spec.version != Mpeg::V1 ? 72 : 144;
    return slots * bitrate / spec.sampleRate + padding;
}

std::uint32_t FrameSamples(const FrameSpec& spec) {
    if (spec.layer == 1) return 384;
    return spec.layer == 3 && spec.version != Mpeg::V1 ? 576 : 1152;
}

Bytes Frame(const FrameSpec& spec, std::uint8_t fill) {
    Bytes frame = FrameHeader(spec);
    frame.resize(FrameLength(spec), fill);
    return frame;
}

Bytes Frames(const FrameSpec& spec, std::size_t count) {
    const Bytes frame = Frame(spec);
    Bytes frames;
    frames.reserve(frame.size() * count);
    for (std::size_t i = 0; i < count; ++i) frames.insert(frames.end(), frame.begin(), frame.end());
    return frames;
}

Bytes XingFrame(const FrameSpec& spec, std::optional<std::uint32_t> frameCount,
                std::size_t offset) {
    constexpr std::uint32_t kFrames = 0x1, kBytes = 0x2, kToc = 0x4, kQuality = 0x8;
    Bytes frame = Frame(spec, 0x00);
    const std::uint8_t id[] = {'X', 'i', 'n', 'g'};
    // The tag fields written here take 12 bytes, so the offset must leave that many in the frame.
    std::copy(std::begin(id), std::end(id), frame.begin() + static_cast<long>(offset));
    PutBigEndian(frame, offset + 4, (frameCount ? kFrames : 0) | kBytes | kToc | kQuality);
    PutBigEndian(frame, offset + 8, frameCount.value_or(0));
    return frame;
}

Bytes Junk(std::size_t length, std::uint8_t value) {
    return Bytes(length, value);
}

}  // namespace tavik::test
