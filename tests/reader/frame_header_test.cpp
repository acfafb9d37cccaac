// Frame header decoding: the decoded fields and frame sizes, the rejected
// headers with their messages, reading a header from the file, and the
// largest frame size per stream kind.
#include <gtest/gtest.h>
#include <mpg123.h>

#include <algorithm>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "reader_on_file.h"

namespace {

using namespace tavik::test;

struct HeaderFields {
    int version;
    int layer;
    DWORD bitrate;
    DWORD sampleRate;
    BOOL padding;
    int headMode;
    DWORD frameSize;

    bool operator==(const HeaderFields&) const = default;
};

void PrintTo(const HeaderFields& f, std::ostream* out) {
    *out << "{version " << f.version << ", layer " << f.layer << ", " << f.bitrate << " bps, "
         << f.sampleRate << " Hz, padding " << f.padding << ", mode " << f.headMode << ", size "
         << f.frameSize << "}";
}

HeaderFields FieldsOf(const CMP3Reader& r) {
    return {r.m_nVersion, r.m_nLayer,    r.m_nBitrate,  r.m_nSampleRate,
            r.m_bPadding, r.m_nHeadMode, r.m_nFrameSize};
}

struct DecodeCase {
    std::string name;
    Bytes header;
    HeaderFields fields;
};

void PrintTo(const DecodeCase& c, std::ostream* out) {
    *out << c.name;
}

class HeaderDecoding : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(HeaderDecoding, SetsTheCurrentFrameFields) {
    const DecodeCase& c = GetParam();
    LogCapture log;
    CMP3Reader reader;
    EXPECT_EQ(reader.ParseFrameHeader(c.header.data()), 1);
    EXPECT_EQ(FieldsOf(reader), c.fields);
    EXPECT_TRUE(log.Lines().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Headers, HeaderDecoding,
    ::testing::Values(
        DecodeCase{"Mpeg1Layer3Stereo", {0xFF, 0xFB, 0x90, 0x00}, {0, 1, 128000, 44100, 0, 1, 417}},
        DecodeCase{
            "Mpeg1Layer3PaddedMono", {0xFF, 0xFB, 0x92, 0xC0}, {0, 1, 128000, 44100, 1, 8, 418}},
        DecodeCase{"Mpeg1Layer1", {0xFF, 0xFF, 0xE4, 0x00}, {0, 3, 448000, 48000, 0, 1, 448}},
        DecodeCase{"Mpeg1Layer1Padded", {0xFF, 0xFF, 0xE6, 0x00}, {0, 3, 448000, 48000, 1, 1, 452}},
        DecodeCase{"Mpeg2Layer3", {0xFF, 0xF3, 0x80, 0x00}, {1, 1, 64000, 22050, 0, 1, 208}},
        DecodeCase{"Mpeg2Layer1", {0xFF, 0xF7, 0xE4, 0x00}, {1, 3, 256000, 24000, 0, 1, 512}},
        DecodeCase{
            "Mpeg25Layer3JointStereo", {0xFF, 0xE3, 0x18, 0x40}, {2, 1, 8000, 8000, 0, 2, 72}},
        DecodeCase{"Mpeg1Layer3DualChannelLargest",
                   {0xFF, 0xFB, 0xEA, 0x80},
                   {0, 1, 320000, 32000, 1, 4, 1441}},
        // The error-check flag is not decoded.
        DecodeCase{"WithErrorCheck", {0xFF, 0xFA, 0x90, 0x00}, {0, 1, 128000, 44100, 0, 1, 417}}),
    [](const auto& info) { return info.param.name; });

struct RejectCase {
    std::string name;
    Bytes header;
    std::string message;
};

void PrintTo(const RejectCase& c, std::ostream* out) {
    *out << c.name;
}

class HeaderRejection : public ::testing::TestWithParam<RejectCase> {};

TEST_P(HeaderRejection, LogsItsMessageAndKeepsTheLastValidFields) {
    const RejectCase& c = GetParam();
    CMP3Reader reader;
    const Bytes valid = {0xFF, 0xF3, 0x80, 0x00};
    ASSERT_EQ(reader.ParseFrameHeader(valid.data()), 1);
    const HeaderFields before = FieldsOf(reader);

    LogCapture log;
    EXPECT_EQ(reader.ParseFrameHeader(c.header.data()), 0);
    EXPECT_EQ(log.Lines(), Lines{c.message});
    EXPECT_EQ(FieldsOf(reader), before);
}

const std::string kNotAHeader = "Not a valid MP3 frame header.";
const std::string kBadValues = "Not a valid MP3 frame. Bitrate, Frenquecy or Layer not valid.";

INSTANTIATE_TEST_SUITE_P(
    Headers, HeaderRejection,
    ::testing::Values(RejectCase{"NoFirstSyncByte", {0xFE, 0xFB, 0x90, 0x00}, kNotAHeader},
                      RejectCase{"NoLastSyncBits", {0xFF, 0x1B, 0x90, 0x00}, kNotAHeader},
                      RejectCase{"Layer2", {0xFF, 0xFD, 0x90, 0x00}, kNotAHeader},
                      RejectCase{"ReservedLayer", {0xFF, 0xF9, 0x90, 0x00}, kNotAHeader},
                      RejectCase{"ReservedVersion", {0xFF, 0xEB, 0x90, 0x00}, kNotAHeader},
                      RejectCase{"FreeFormat", {0xFF, 0xFB, 0x00, 0x00}, kBadValues},
                      RejectCase{"BitrateIndex15", {0xFF, 0xFB, 0xF0, 0x00}, kBadValues},
                      RejectCase{"SampleRateIndex3", {0xFF, 0xFB, 0x9C, 0x00}, kBadValues},
                      // The values are tested before the version bits.
                      RejectCase{
                          "ReservedVersionAndBitrate", {0xFF, 0xEB, 0xF0, 0x00}, kBadValues}),
    [](const auto& info) { return info.param.name; });

struct SequenceCase {
    std::string name;
    Bytes first;
    Bytes second;
    HeaderFields fields;  // after the second header
};

void PrintTo(const SequenceCase& c, std::ostream* out) {
    *out << c.name;
}

class HeaderSequence : public ::testing::TestWithParam<SequenceCase> {};

TEST_P(HeaderSequence, SecondHeaderDescribesItsOwnFrame) {
    const SequenceCase& c = GetParam();
    CMP3Reader reader;
    ASSERT_EQ(reader.ParseFrameHeader(c.first.data()), 1);
    ASSERT_EQ(reader.ParseFrameHeader(c.second.data()), 1);
    EXPECT_EQ(FieldsOf(reader), c.fields);
}

INSTANTIATE_TEST_SUITE_P(
    Headers, HeaderSequence,
    ::testing::Values(SequenceCase{"SameHeaderTwice",
                                   {0xFF, 0xFB, 0x92, 0xC0},
                                   {0xFF, 0xFB, 0x92, 0xC0},
                                   {0, 1, 128000, 44100, 1, 8, 418}},
                      SequenceCase{"OnlyTheChannelModeChanges",
                                   {0xFF, 0xFB, 0x90, 0x00},
                                   {0xFF, 0xFB, 0x90, 0xC0},
                                   {0, 1, 128000, 44100, 0, 8, 417}},
                      // Same bitrate, sample rate and padding in another layer: its own size.
                      SequenceCase{"Layer1AfterLayer3",
                                   {0xFF, 0xFB, 0x90, 0x00},
                                   {0xFF, 0xFF, 0x40, 0x00},
                                   {0, 3, 128000, 44100, 0, 1, 136}},
                      SequenceCase{"Layer3AfterLayer1",
                                   {0xFF, 0xFF, 0x40, 0x00},
                                   {0xFF, 0xFB, 0x90, 0x00},
                                   {0, 1, 128000, 44100, 0, 1, 417}},
                      SequenceCase{"PaddingChanges",
                                   {0xFF, 0xFB, 0x90, 0x00},
                                   {0xFF, 0xFB, 0x92, 0x00},
                                   {0, 1, 128000, 44100, 1, 1, 418}}),
    [](const auto& info) { return info.param.name; });

// Every valid header against libmpg123's own decoding, all decoded one after
// the other by one reader, in an order that puts headers of equal bitrate,
// sample rate and padding but another layer next to each other.
std::vector<FrameSpec> EveryValidSpec() {
    const std::uint32_t kbpsValues[] = {8,   16,  24,  32,  40,  48,  56,  64,  80,  96,  112, 128,
                                        144, 160, 176, 192, 224, 256, 288, 320, 352, 384, 416, 448};
    const std::uint32_t rates[] = {44100, 48000, 32000, 22050, 24000, 16000, 11025, 12000, 8000};
    std::vector<FrameSpec> specs;
    for (Mpeg version : {Mpeg::V1, Mpeg::V2, Mpeg::V25}) {
        for (int layer : {1, 3}) {
            for (std::uint32_t kbps : kbpsValues) {
                for (std::uint32_t rate : rates) {
                    for (bool padding : {false, true}) {
                        const FrameSpec spec{version, layer,
                                             kbps,    rate,
                                             padding, static_cast<Channels>((kbps / 8 + rate) % 4)};
                        try {
                            FrameHeader(spec);
                        } catch (const std::invalid_argument&) {
                            continue;  // not a bitrate or rate of this version and layer
                        }
                        specs.push_back(spec);
                    }
                }
            }
        }
    }
    return specs;
}

struct Mpg123Deleter {
    void operator()(mpg123_handle* handle) const { mpg123_delete(handle); }
};

// libmpg123's view of the first of a few frames of the spec. It syncs only
// when the frames lie where their headers say, so the builder's frame
// length is checked on the way.
HeaderFields DecodeWithMpg123(const FrameSpec& spec) {
    int error = MPG123_OK;
    std::unique_ptr<mpg123_handle, Mpg123Deleter> handle(mpg123_new(nullptr, &error));
    if (!handle) throw std::runtime_error("mpg123_new failed");
    mpg123_param(handle.get(), MPG123_ADD_FLAGS, MPG123_QUIET, 0);
    mpg123_open_feed(handle.get());
    const Bytes stream = Frames(spec, 6);
    mpg123_feed(handle.get(), stream.data(), stream.size());
    int result = mpg123_framebyframe_next(handle.get());
    while (result == MPG123_NEW_FORMAT) result = mpg123_framebyframe_next(handle.get());
    mpg123_frameinfo2 info{};
    if (result != MPG123_OK || mpg123_info2(handle.get(), &info) != MPG123_OK)
        throw std::runtime_error("libmpg123 found no frame");
    constexpr int kModeFlags[] = {1, 2, 4, 8};
    return {
        static_cast<int>(info.version),    4 - info.layer, static_cast<DWORD>(info.bitrate) * 1000,
        static_cast<DWORD>(info.rate),     spec.padding,   kModeFlags[info.mode],
        static_cast<DWORD>(info.framesize)};
}

TEST(HeaderDecodingOracle, EveryValidHeaderAgreesWithLibmpg123) {
    mpg123_init();
    std::vector<std::pair<HeaderFields, Bytes>> expected;
    for (const FrameSpec& spec : EveryValidSpec())
        expected.emplace_back(DecodeWithMpg123(spec), FrameHeader(spec));
    // 14 bitrates, 3 sample rates and 2 paddings for each version and layer.
    ASSERT_EQ(expected.size(), 3u * 2u * 14u * 3u * 2u);
    std::sort(expected.begin(), expected.end(), [](const auto& a, const auto& b) {
        const HeaderFields& x = a.first;
        const HeaderFields& y = b.first;
        return std::tie(x.version, x.sampleRate, x.padding, x.bitrate, x.layer) <
               std::tie(y.version, y.sampleRate, y.padding, y.bitrate, y.layer);
    });
    CMP3Reader reader;
    for (const auto& [fields, bytes] : expected) {
        ASSERT_EQ(reader.ParseFrameHeader(bytes.data()), 1);
        EXPECT_EQ(FieldsOf(reader), fields) << std::hex << int{bytes[1]} << ' ' << int{bytes[2]};
    }
}

// Reading the header at the file position.
TEST(ReadFrameHeader, LeavesThePositionAtAValidHeader) {
    const FrameSpec spec{.kbps = 128, .sampleRate = 48000};
    ReaderOnFile file(Concat({Junk(7, 0x55), Frames(spec, 2)}));
    ASSERT_EQ(file.Open(), 1);
    ASSERT_EQ(file->SeekFile(7, kSeekFromStart), 1);
    file.ClearLog();
    EXPECT_EQ(file->ReadFrameHeader(), 1);
    EXPECT_EQ(file->TellFile(), 7);
    EXPECT_EQ(file->m_nFrameSize, 384u);
    EXPECT_TRUE(file.Log().empty());
}

TEST(ReadFrameHeader, OnAnID3v1TagLogsTheDecoderAndThePositionPastTheHeader) {
    const Bytes frames = Frames(FrameSpec{}, 3);
    ReaderOnFile file(Concat({frames, Id3v1Tag{.title = "Title"}.Build()}));
    ASSERT_EQ(file.Open(), 1);
    ASSERT_EQ(file->SeekFile(static_cast<LONG>(frames.size()), kSeekFromStart), 1);
    file.ClearLog();
    EXPECT_EQ(file->ReadFrameHeader(), 0);
    // 3 frames of 417 bytes: the tag starts at 0x4E3.
    EXPECT_EQ(file.Log(), (Lines{kNotAHeader, "Not a valid MP3 frame header, nCurPos 0x4E7"}));
}

TEST(ReadFrameHeader, FailsWithFewerThanFourBytesLeft) {
    ReaderOnFile file(Concat({Frame(FrameSpec{}), Bytes{0xFF, 0xFB, 0x90}}));
    ASSERT_EQ(file.Open(), 1);
    ASSERT_EQ(file->SeekFile(417, kSeekFromStart), 1);
    file.ClearLog();
    EXPECT_EQ(file->ReadFrameHeader(), 0);
    EXPECT_EQ(file.Log(), Lines{"Read frame header error"});
}

TEST(ReadFrameHeader, FailsThroughTheGuards) {
    ReaderOnFile noFile(Frame(FrameSpec{}));
    noFile.ClearLog();
    EXPECT_EQ(noFile->ReadFrameHeader(), 0);
    EXPECT_EQ(noFile.Log(), (Lines{"Null file pointer!", "Read frame header error"}));

    ReaderOnFile powerOff(Frame(FrameSpec{}));
    ASSERT_EQ(powerOff.Open(), 1);
    powerOff->m_bPowerOn = 0;
    powerOff.ClearLog();
    EXPECT_EQ(powerOff->ReadFrameHeader(), 0);
    EXPECT_EQ(powerOff.Log(), (Lines{"Power OffQ!", "Read frame header error"}));
}

struct MaxSizeCase {
    std::string name;
    Bytes header;
    DWORD maxSize;
};

void PrintTo(const MaxSizeCase& c, std::ostream* out) {
    *out << c.name;
}

class MaxFrameSize : public ::testing::TestWithParam<MaxSizeCase> {};

TEST_P(MaxFrameSize, FollowsTheLastHeadersVersionAndLayer) {
    const MaxSizeCase& c = GetParam();
    CMP3Reader reader;
    ASSERT_EQ(reader.ParseFrameHeader(c.header.data()), 1);
    DWORD size = 0;
    reader.GetMaxFrameSize(&size);
    EXPECT_EQ(size, c.maxSize);
}

INSTANTIATE_TEST_SUITE_P(
    Streams, MaxFrameSize,
    ::testing::Values(
        MaxSizeCase{"Mpeg1Layer1", FrameHeader({.layer = 1, .kbps = 32}), 2017},
        MaxSizeCase{"Mpeg1Layer3", FrameHeader({.kbps = 32}), 1441},
        MaxSizeCase{"Mpeg2Layer1",
                    FrameHeader({.version = Mpeg::V2, .layer = 1, .kbps = 32, .sampleRate = 22050}),
                    1153},
        MaxSizeCase{"Mpeg2Layer3",
                    FrameHeader({.version = Mpeg::V2, .kbps = 8, .sampleRate = 24000}), 721},
        MaxSizeCase{"Mpeg25Layer1",
                    FrameHeader({.version = Mpeg::V25, .layer = 1, .kbps = 32, .sampleRate = 8000}),
                    2305},
        MaxSizeCase{"Mpeg25Layer3",
                    FrameHeader({.version = Mpeg::V25, .kbps = 8, .sampleRate = 11025}), 1441}),
    [](const auto& info) { return info.param.name; });

}  // namespace
