// Stream statistics: frame count, duration and frame duration of constant
// and variable bitrate streams, from the averages of the first frames or from
// a Xing header, at the sample rates of all three MPEG versions.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>

#include "reader_on_file.h"

namespace {

using namespace tavik::test;

struct Statistics {
    DWORD frameCount;
    DWORD duration;
    DWORD frameDuration;
    BOOL vbr;
    BOOL is44kHz;

    bool operator==(const Statistics&) const = default;
};

void PrintTo(const Statistics& s, std::ostream* out) {
    *out << "{" << s.frameCount << " frames, " << s.duration << " ms, " << s.frameDuration
         << " ms per frame, vbr " << s.vbr << ", 44.1 kHz " << s.is44kHz << "}";
}

Statistics StatisticsOf(const CMP3Reader& r) {
    return {r.m_nFrameCount, r.m_nDuration, r.m_nFrameDuration, r.m_bVBR, r.m_b44kHz};
}

struct StatisticsCase {
    std::string name;
    Bytes file;
    Statistics expected;
};

void PrintTo(const StatisticsCase& c, std::ostream* out) {
    *out << c.name;
}

class StreamStatistics : public ::testing::TestWithParam<StatisticsCase> {};

TEST_P(StreamStatistics, FollowFromTheFirstFrames) {
    const StatisticsCase& c = GetParam();
    ReaderOnFile file(c.file);
    ASSERT_EQ(file.Load(), 1);
    EXPECT_EQ(StatisticsOf(file.Reader()), c.expected);
    EXPECT_EQ(file.Index().size(), c.expected.frameCount);
}

const FrameSpec k48kHz{.kbps = 128, .sampleRate = 48000};                      // 384 bytes
const FrameSpec k48kHz320{.kbps = 320, .sampleRate = 48000};                   // 960 bytes
const FrameSpec k44kHz{};                                                      // 417 bytes
const FrameSpec k32kHz{.kbps = 64, .sampleRate = 32000};                       // 288 bytes
const FrameSpec k22kHz{.version = Mpeg::V2, .kbps = 64, .sampleRate = 22050};  // 208 bytes
const FrameSpec k8kHz{
    .version = Mpeg::V25, .kbps = 8, .sampleRate = 8000, .channels = Channels::Mono};  // 72 bytes
const FrameSpec kLayer1{.layer = 1, .kbps = 448, .sampleRate = 48000};                 // 448 bytes

Bytes Alternating(const FrameSpec& a, const FrameSpec& b, int pairs) {
    Bytes frames;
    for (int i = 0; i < pairs; ++i) frames = Concat({frames, Frame(a), Frame(b)});
    return frames;
}

std::vector<StatisticsCase> AveragedCases() {
    return {
        {"Cbr48kHz2000Frames", Frames(k48kHz, 2000), {2000, 48000, 24, 0, 0}},
        {"Cbr48kHz1000Frames", Frames(k48kHz, 1000), {1000, 24000, 24, 0, 0}},
        // Unpadded 128 kbit/s frames are slightly short of 26.12 ms of bytes.
        {"Cbr44kHz", Frames(k44kHz, 1000), {1000, 26062, 26, 0, 1}},
        {"Cbr32kHz", Frames(k32kHz, 500), {500, 18000, 36, 0, 0}},
        {"Cbr22kHzMpeg2", Frames(k22kHz, 500), {500, 13000, 26, 0, 0}},
        {"Cbr8kHzMpeg25", Frames(k8kHz, 500), {500, 36000, 72, 0, 0}},
        {"CbrLayer1", Frames(kLayer1, 100), {100, 800, 8, 0, 0}},
        {"VbrAveraged", Alternating(k48kHz, k48kHz320, 100), {200, 4800, 24, 1, 0}},
        // Only the first 1200 frames are averaged: the 320 kbit/s half is not seen.
        {"OnlyTheFirst1200FramesAreAveraged",
         Concat({Frames(k48kHz, 1200), Frames(k48kHz320, 1200)}),
         {4200, 100800, 24, 0, 0}},
        // Averaging ends at a damaged frame; the bytes after it still count.
        {"AveragingStopsAtADamagedFrame",
         Concat({Frames(k48kHz, 10), Junk(4, 0x55), Frames(k48kHz320, 2)}),
         {15, 360, 24, 0, 0}},
        // "Xing" off a multiple of 4, as in single-channel frames, is not seen.
        {"XingOffAMultipleOfFourIsNotSeen",
         Concat({XingFrame(k48kHz, 5000, 21), Frames(k48kHz, 99)}),
         {100, 2400, 24, 0, 0}},
    };
}

INSTANTIATE_TEST_SUITE_P(Averaged, StreamStatistics, ::testing::ValuesIn(AveragedCases()),
                         [](const auto& info) { return info.param.name; });

// The Xing duration uses the first frame's own length: 1152 samples for
// MPEG-1 Layer III, 576 for MPEG-2 and 2.5, at its sample rate. 5000 frames
// of 1152 samples are 5.76e9 sample-milliseconds: past 32 bits.
std::vector<StatisticsCase> XingCases() {
    return {
        {"Xing44kHz",
         Concat({XingFrame(k44kHz, 5000), Frames(k44kHz, 50)}),
         {5000, 130612, 26, 1, 1}},
        {"Xing48kHz",
         Concat({XingFrame(k48kHz, 5000), Frames(k48kHz, 60)}),
         {5000, 120000, 24, 1, 0}},
        {"Xing32kHz",
         Concat({XingFrame(k32kHz, 5000), Frames(k32kHz, 80)}),
         {5000, 180000, 36, 1, 0}},
        {"Xing22kHzMpeg2",
         Concat({XingFrame(k22kHz, 5000), Frames(k22kHz, 100)}),
         {5000, 130612, 26, 1, 0}},
        {"Xing8kHzMpeg25",
         Concat({XingFrame(k8kHz, 5000), Frames(k8kHz, 300)}),
         {5000, 360000, 72, 1, 0}},
        {"XingSingleFrame", XingFrame(k44kHz, 1), {1, 26, 26, 1, 1}},
    };
}

INSTANTIATE_TEST_SUITE_P(Xing, StreamStatistics, ::testing::ValuesIn(XingCases()),
                         [](const auto& info) { return info.param.name; });

// A Xing header without a frame count leaves the averages, as without one,
// but the stream stays variable.
std::vector<StatisticsCase> XingWithoutCountCases() {
    // MPEG-2 Layer III at 8 kbit/s and 24 kHz: 24-byte frames, too short for a count.
    const FrameSpec tiny{.version = Mpeg::V2, .kbps = 8, .sampleRate = 24000};
    return {
        {"FlagsWithoutTheFrameBit",
         Concat({XingFrame(k44kHz, std::nullopt), Frames(k44kHz, 50)}),
         {51, 1329, 26, 1, 1}},
        // Found at offset 20, but offsets 43 to 47 hold no count.
        {"CountOffItsFixedPlace",
         Concat({XingFrame(k44kHz, 5000, 20), Frames(k44kHz, 50)}),
         {51, 1329, 26, 1, 1}},
        {"FrameTooShortForTheCount",
         Concat({XingFrame(tiny, 100, 4), Frames(tiny, 50)}),
         {51, 1224, 24, 1, 0}},
    };
}

INSTANTIATE_TEST_SUITE_P(XingWithoutCount, StreamStatistics,
                         ::testing::ValuesIn(XingWithoutCountCases()),
                         [](const auto& info) { return info.param.name; });

// Over 512 MiB of audio, the byte count times 8 no longer fits in 32 bits.
TEST(LargeFile, DurationOfMoreThan512MiBOfAudio) {
    ReaderOnFile file(Frames(k48kHz, 1200));
    constexpr std::uintmax_t kSize = 768ull << 20;
    std::filesystem::resize_file(file.Path(), kSize);  // sparse: zeros after the frames
    ASSERT_EQ(file.Load(), 1);
    EXPECT_EQ(file->m_nlEnd, kSize);
    EXPECT_EQ(file->m_nDuration, static_cast<DWORD>(kSize * 8 / 128));
    EXPECT_EQ(file->m_nFrameCount, static_cast<DWORD>(kSize / 384));
    EXPECT_EQ(file->m_nFrameDuration, 24u);
}

TEST(AverageFrames, FailsWhenNotEvenTheFirstHeaderCanBeRead) {
    ReaderOnFile file(Concat({Frame(k48kHz), Junk(100)}));
    ASSERT_EQ(file.Open(), 1);
    file->m_nlBegin = 384;
    file.ClearLog();
    DWORD bitrate = 7, size = 7;
    EXPECT_EQ(file->AverageFrames(&bitrate, &size), 0);
    EXPECT_EQ(bitrate, 7u);
    EXPECT_EQ(size, 7u);
    EXPECT_EQ(file.Log(), (Lines{"Not a valid MP3 frame header.",
                                 "Not a valid MP3 frame header, nCurPos 0x184"}));
}

TEST(AverageFrames, FailsWhenTheSeekToTheFirstFrameIsRefused) {
    ReaderOnFile file(Frames(k48kHz, 10));
    ASSERT_EQ(file.Open(), 1);
    file->m_bPowerOn = 0;
    file.ClearLog();
    DWORD bitrate = 0, size = 0;
    EXPECT_EQ(file->AverageFrames(&bitrate, &size), 0);
    EXPECT_EQ(file.Log(), (Lines{"Power Off!", "Seek back to m_nlBegin fail!"}));
}

TEST(AverageFrames, AveragesBitrateAndSizeOverTheFramesRead) {
    ReaderOnFile file(Concat({Frame(k48kHz), Frame(k48kHz320), Frame(k48kHz320)}));
    ASSERT_EQ(file.Open(), 1);
    DWORD bitrate = 0, size = 0;
    EXPECT_EQ(file->AverageFrames(&bitrate, &size), 1);
    EXPECT_EQ(bitrate, 256000u);
    EXPECT_EQ(size, 768u);
}

}  // namespace
