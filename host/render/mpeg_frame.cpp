#include "mpeg_frame.h"

namespace tavik::render {
namespace {

// kbit/s by bitrate index; 0 marks free format and the forbidden index 15.
const int kMpeg1Layer1[16] = {0,   32,  64,  96,  128, 160, 192, 224,
                              256, 288, 320, 352, 384, 416, 448, 0};
const int kMpeg1Layer2[16] = {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0};
const int kMpeg1Layer3[16] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0};
// The lower sampling frequencies of MPEG-2 and MPEG-2.5.
const int kMpeg2Layer1[16] = {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0};
const int kMpeg2Layer23[16] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0};

// The index must be 0 to 15, which a four-bit field guarantees. Versions 2 and 25 share tables.
int BitrateKbps(int version, int layer, int index) {
    if (version == 1) {
        if (layer == 1) return kMpeg1Layer1[index];
        return layer == 2 ? kMpeg1Layer2[index] : kMpeg1Layer3[index];
    }
    return layer == 1 ? kMpeg2Layer1[index] : kMpeg2Layer23[index];
}

int SampleRate(int version, int index) {
    static const int kMpeg1[3] = {44100, 48000, 32000};
    // Index 3 is reserved and must be caught before the lookup, as the table has three entries.
    // Index 0 gives 44100, 22050 or 11025 Hz by version.
    if (index == 3) return 0;
    const int rate = kMpeg1[index];
    return version == 1 ? rate : version == 2 ? rate / 2 : rate / 4;
}

// Another free-format header of the same stream: the same sync, version,
// layer and protection, bitrate index 0, the same rate and the same mode.
bool IsLikeFreeFormatHeader(const uint8_t* first, const uint8_t* other) {
    return other[0] == 0xFF && other[1] == first[1] && (other[2] & 0xFC) == (first[2] & 0xFC) &&
           (other[3] >> 6) == (first[3] >> 6);
}

// The size of the free-format frame at `data`, or 0 when it cannot be told.
// The length already measured is tried first, so that a sync pattern inside
// a frame's data cuts no frame short once the stream's length is known.
size_t FreeFormatFrameBytes(const uint8_t* data, size_t size, const MpegFrameHeader& header,
                            size_t& freeFormatBytes) {
    const size_t pad = header.padding ? (header.layer == 1 ? 4 : 1) : 0;
    if (freeFormatBytes != 0) {
        const size_t bytes = freeFormatBytes + pad;
        if (bytes == size || (bytes + 4 <= size && IsLikeFreeFormatHeader(data, data + bytes))) {
            return bytes;
        }
    }
    for (size_t at = 5; at + 4 <= size; ++at) {
        if (IsLikeFreeFormatHeader(data, data + at)) {
            if (at <= pad) return 0;
            freeFormatBytes = at - pad;
            return at;
        }
    }
    return freeFormatBytes != 0 && freeFormatBytes + pad <= size ? freeFormatBytes + pad : 0;
}

}  // namespace

std::optional<MpegFrameHeader> ParseMpegFrameHeader(const uint8_t* data, size_t size) {
    const std::optional<MpegFrameHeader> header = ParseMpegHeaderFields(data, size);
    if (!header || header->bitrate == 0) return std::nullopt;
    return header;
}

std::optional<MpegFrameHeader> ParseMpegHeaderFields(const uint8_t* data, size_t size) {
    if (size < 4 || data[0] != 0xFF || (data[1] & 0xE0) != 0xE0) return std::nullopt;
    const int versionBits = (data[1] >> 3) & 3;
    const int layerBits = (data[1] >> 1) & 3;
    if (versionBits == 1 || layerBits == 0) return std::nullopt;
    MpegFrameHeader header{};
    header.version = versionBits == 3 ? 1 : versionBits == 2 ? 2 : 25;
    header.layer = 4 - layerBits;
    const int bitrateIndex = data[2] >> 4;
    header.sampleRate = SampleRate(header.version, (data[2] >> 2) & 3);
    if (bitrateIndex == 15 || header.sampleRate == 0) return std::nullopt;
    header.bitrate = BitrateKbps(header.version, header.layer, bitrateIndex) * 1000;
    header.padding = (data[2] & 0x02) != 0;
    header.channels = (data[3] >> 6) == 3 ? 1 : 2;
    // Free format: the size is the distance to the next header.
    const int pad = header.bitrate == 0 ? 0 : header.padding ? 1 : 0;
    if (header.layer == 1) {
        header.frameBytes = (12 * header.bitrate / header.sampleRate + pad) * 4;
        header.samplesPerFrame = 384;
    } else if (header.layer == 2 || header.version == 1) {
        header.frameBytes = 144 * header.bitrate / header.sampleRate + pad;
        header.samplesPerFrame = 1152;
    } else {
        header.frameBytes = 72 * header.bitrate / header.sampleRate + pad;
        header.samplesPerFrame = 576;
    }
    return header;
}

FrameSplit SplitIntoFrames(const uint8_t* data, size_t size, size_t& freeFormatBytes) {
    FrameSplit split;
    while (split.framedBytes < size) {
        const uint8_t* frame = data + split.framedBytes;
        const size_t left = size - split.framedBytes;
        const auto header = ParseMpegHeaderFields(frame, left);
        if (!header) break;
        const size_t bytes = header->bitrate == 0
                                 ? FreeFormatFrameBytes(frame, left, *header, freeFormatBytes)
                                 : static_cast<size_t>(header->frameBytes);
        if (bytes == 0 || bytes > left) break;
        ++split.frames;
        split.framedBytes += bytes;
        split.seconds += static_cast<double>(header->samplesPerFrame) / header->sampleRate;
    }
    return split;
}

}  // namespace tavik::render
