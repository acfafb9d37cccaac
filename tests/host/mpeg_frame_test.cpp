// The renderers' own reading of MPEG audio frame headers, against the
// sizes the standards give.
#include <gtest/gtest.h>

#include <initializer_list>
#include <iomanip>
#include <iterator>
#include <vector>

#include "mpeg_frame.h"

namespace tavik::render {
namespace {

struct HeaderCase {
    uint8_t bytes[4];
    int version, layer, bitrate, sampleRate, channels, frameBytes, samplesPerFrame;
};

// Test output names a case by its header bytes.
void PrintTo(const HeaderCase& c, std::ostream* os) {
    const auto flags = os->flags();
    *os << std::hex << std::uppercase << std::setfill('0');
    for (const uint8_t byte : c.bytes) *os << std::setw(2) << unsigned{byte};
    os->flags(flags);
}

class ValidHeader : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(ValidHeader, Decodes) {
    const HeaderCase& c = GetParam();
    const auto header = ParseMpegFrameHeader(c.bytes, 4);
    ASSERT_TRUE(header);
    EXPECT_EQ(header->version, c.version);
    EXPECT_EQ(header->layer, c.layer);
    EXPECT_EQ(header->bitrate, c.bitrate);
    EXPECT_EQ(header->sampleRate, c.sampleRate);
    EXPECT_EQ(header->channels, c.channels);
    EXPECT_EQ(header->frameBytes, c.frameBytes);
    EXPECT_EQ(header->samplesPerFrame, c.samplesPerFrame);
}

INSTANTIATE_TEST_SUITE_P(
    Headers, ValidHeader,
    ::testing::Values(
        // MPEG-1 Layer III 128 kbit/s 44.1 kHz stereo, without and with padding (single channel).
        HeaderCase{{0xFF, 0xFB, 0x90, 0x00}, 1, 3, 128000, 44100, 2, 417, 1152},
        HeaderCase{{0xFF, 0xFB, 0x92, 0xC0}, 1, 3, 128000, 44100, 1, 418, 1152},
        // MPEG-1 Layer III 320 kbit/s 32 kHz: the largest frame of the layer.
        HeaderCase{{0xFF, 0xFB, 0xE8, 0x00}, 1, 3, 320000, 32000, 2, 1440, 1152},
        // MPEG-1 Layer I 448 kbit/s 48 kHz, and with padding (four bytes a slot).
        HeaderCase{{0xFF, 0xFF, 0xE4, 0x00}, 1, 1, 448000, 48000, 2, 448, 384},
        HeaderCase{{0xFF, 0xFF, 0xE6, 0x00}, 1, 1, 448000, 48000, 2, 452, 384},
        // MPEG-1 Layer II 128 kbit/s 44.1 kHz.
        HeaderCase{{0xFF, 0xFD, 0x80, 0x00}, 1, 2, 128000, 44100, 2, 417, 1152},
        // MPEG-2 Layer III 64 kbit/s 22.05 kHz: half the samples per frame.
        HeaderCase{{0xFF, 0xF3, 0x80, 0x00}, 2, 3, 64000, 22050, 2, 208, 576},
        // MPEG-2.5 Layer III 8 kbit/s 8 kHz single channel.
        HeaderCase{{0xFF, 0xE3, 0x18, 0xC0}, 25, 3, 8000, 8000, 1, 72, 576}));

TEST(InvalidHeader, IsRefused) {
    const uint8_t cases[][4] = {
        {0xFF, 0xFB, 0x00, 0x00},  // free format: no size to know
        {0xFF, 0xFB, 0xF0, 0x00},  // bitrate index 15
        {0xFF, 0xFB, 0x9C, 0x00},  // sample-rate index 3
        {0xFF, 0xEB, 0x90, 0x00},  // reserved version
        {0xFF, 0xF9, 0x90, 0x00},  // reserved layer
        {0xFE, 0xFB, 0x90, 0x00},  // no sync
        {'T', 'A', 'G', 'x'},      // an ID3v1 tag
    };
    for (const auto& bytes : cases) EXPECT_FALSE(ParseMpegFrameHeader(bytes, 4));
    // Its fields, free format aside, are no header either.
    for (size_t i = 1; i < std::size(cases); ++i) EXPECT_FALSE(ParseMpegHeaderFields(cases[i], 4));
    const uint8_t header[] = {0xFF, 0xFB, 0x90};
    EXPECT_FALSE(ParseMpegFrameHeader(header, sizeof header));
}

TEST(FreeFormatHeader, HasItsFieldsButNoSize) {
    const uint8_t bytes[] = {0xFF, 0xFB, 0x02, 0xC0};  // MPEG-1 Layer III, 44.1 kHz, padded
    const auto header = ParseMpegHeaderFields(bytes, sizeof bytes);
    ASSERT_TRUE(header);
    EXPECT_EQ(header->version, 1);
    EXPECT_EQ(header->layer, 3);
    EXPECT_EQ(header->sampleRate, 44100);
    EXPECT_EQ(header->channels, 1);
    EXPECT_EQ(header->bitrate, 0);
    EXPECT_EQ(header->frameBytes, 0);
}

TEST(SplitIntoFrames, CountsWholeFramesAndLeavesTheRest) {
    // Two 72-byte MPEG-2.5 frames, then the first 50 bytes of a third.
    std::vector<uint8_t> data(72 * 2 + 50, 0);
    for (size_t at : {size_t(0), size_t(72), size_t(144)}) {
        const uint8_t header[] = {0xFF, 0xE3, 0x18, 0xC0};
        std::copy(header, header + 4, data.begin() + static_cast<std::ptrdiff_t>(at));
    }
    size_t freeFormatBytes = 0;
    const FrameSplit split = SplitIntoFrames(data.data(), data.size(), freeFormatBytes);
    EXPECT_EQ(split.frames, 2);
    EXPECT_EQ(split.framedBytes, 144u);
    EXPECT_DOUBLE_EQ(split.seconds, 2 * 576 / 8000.0);

    const FrameSplit junk = SplitIntoFrames(data.data() + 1, data.size() - 1, freeFormatBytes);
    EXPECT_EQ(junk.frames, 0);
    EXPECT_EQ(junk.framedBytes, 0u);
    EXPECT_EQ(freeFormatBytes, 0u);
}

// MPEG-1 Layer III free-format frames of 300 bytes, 301 with padding, in
// blocks as a source delivers them: five frames, then one at a time.
std::vector<uint8_t> FreeFormatFrames(std::initializer_list<bool> padded) {
    std::vector<uint8_t> data;
    for (const bool pad : padded) {
        const uint8_t header[] = {0xFF, 0xFB, static_cast<uint8_t>(pad ? 0x02 : 0x00), 0xC4};
        data.insert(data.end(), header, header + 4);
        data.resize(data.size() + (pad ? 297 : 296), 0x55);
    }
    return data;
}

TEST(SplitIntoFrames, SizesFreeFormatFramesByTheDistanceToTheNextAndKeepsTheLength) {
    size_t freeFormatBytes = 0;
    // Alone and first, a frame has no next header to be measured by.
    const std::vector<uint8_t> alone = FreeFormatFrames({false});
    EXPECT_EQ(SplitIntoFrames(alone.data(), alone.size(), freeFormatBytes).frames, 0);
    EXPECT_EQ(freeFormatBytes, 0u);

    const std::vector<uint8_t> five = FreeFormatFrames({false, true, false, true, true});
    const FrameSplit split = SplitIntoFrames(five.data(), five.size(), freeFormatBytes);
    EXPECT_EQ(split.frames, 5);
    EXPECT_EQ(split.framedBytes, five.size());
    EXPECT_DOUBLE_EQ(split.seconds, 5 * 1152 / 44100.0);
    EXPECT_EQ(freeFormatBytes, 300u);

    // Once the length is known, a block of one frame is one frame, padded or not,
    // and a frame cut short is none.
    for (const bool pad : {false, true}) {
        const std::vector<uint8_t> one = FreeFormatFrames({pad});
        const FrameSplit single = SplitIntoFrames(one.data(), one.size(), freeFormatBytes);
        EXPECT_EQ(single.frames, 1) << pad;
        EXPECT_EQ(single.framedBytes, one.size()) << pad;
    }
    const std::vector<uint8_t> cut = FreeFormatFrames({false});
    EXPECT_EQ(SplitIntoFrames(cut.data(), cut.size() - 1, freeFormatBytes).frames, 0);
}

}  // namespace
}  // namespace tavik::render
