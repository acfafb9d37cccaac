// Frame header decoding: the decoded fields and frame sizes, the rejected
// headers with their messages, reading a header from the file, and the
// largest frame size per stream kind.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "header_fields.h"
#include "reader_on_file.h"

namespace {

using namespace tavik::test;

struct DecodeCase {
    std::string name;
    Bytes header;
    // In the order version, layer, bitrate, sample rate, padding, channel mode, frame size.
    // Versions 0, 1 and 2 are MPEG 1, 2 and 2.5. The layer is the header's own code, so 1 means
    // Layer 3 and 3 means Layer 1. Channel modes are the flags 1, 2, 4 and 8 for stereo, joint
    // stereo, dual channel and mono.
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

// Frame sizes are cut to whole bytes: MPEG 1 Layer 3 gives 144 * 128000 / 44100 = 417.9, so 417,
// and MPEG 2 Layer 3 halves the factor, 72 * 64000 / 22050 = 208.9, so 208. Layer 1 counts in
// slots of four bytes: 12 * 448000 / 48000 = 112 slots, or 448 bytes. Padding adds one slot, which
// is one byte in Layer 3 (418) but four in Layer 1 (452).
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

// The reader first takes a valid MPEG 2 header, whose version differs from the MPEG 1 bits in
// cases such as SampleRateIndex3. A decoder that stored fields before it had finished checking
// would therefore show up in the last comparison.
TEST_P(HeaderRejection, LogsItsMessageAndKeepsTheLastValidFields) {
    const RejectCase& c = GetParam();
    CMP3Reader reader;
    const Bytes valid = {0xFF, 0xF3, 0x80, 0x00};
    ASSERT_EQ(reader.ParseFrameHeader(valid.data()), 1);
    const HeaderFields before = FieldsOf(reader);

    // Started only after the valid header, so that the log holds nothing but the rejection.
    LogCapture log;
    EXPECT_EQ(reader.ParseFrameHeader(c.header.data()), 0);
    EXPECT_EQ(log.Lines(), Lines{c.message});
    EXPECT_EQ(FieldsOf(reader), before);
}

// These texts are compared with the log letter for letter, spelling included, so they must change
// together with the reader's messages. Which of the two appears tells which test refused the
// header: this one covers sync, layer and version, the next one the bitrate and sample rate
// values.
const std::string kNotAHeader = "Not a valid MP3 frame header.";
const std::string kBadValues = "Not a valid MP3 frame. Bitrate, Frenquecy or Layer not valid.";

// The second byte holds three sync bits, two version bits, two layer bits and the error-check
// flag. 0x1B clears the sync bits, 0xFD has layer bits 10 (Layer 2), 0xF9 has 00, and 0xEB has the
// reserved version 01. The third byte starts with the bitrate index, 0 for free format and 15 for
// 0xF0, followed by the sample rate index, which is 3 in 0x9C.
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

// Both headers go through the same reader, so a value kept from the first one, above all its frame
// size, would be seen in the fields after the second.
TEST_P(HeaderSequence, SecondHeaderDescribesItsOwnFrame) {
    const SequenceCase& c = GetParam();
    CMP3Reader reader;
    ASSERT_EQ(reader.ParseFrameHeader(c.first.data()), 1);
    ASSERT_EQ(reader.ParseFrameHeader(c.second.data()), 1);
    EXPECT_EQ(FieldsOf(reader), c.fields);
}

// The Layer 1 header shows why the size must be worked out anew: 12 * 128000 / 44100 = 34.8 is cut
// to 34 slots before the multiplication by four, giving 136 bytes, where Layer 3 has 417 at the
// same bitrate and sample rate.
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

// Reading the header at the file position.
TEST(ReadFrameHeader, LeavesThePositionAtAValidHeader) {
    const FrameSpec spec{.kbps = 128, .sampleRate = 48000};
    // The seven bytes in front put the header at an offset other than 0, so a reader that went
    // back to the start of the file instead of to the header would fail.
    ReaderOnFile file(Concat({Junk(7, 0x55), Frames(spec, 2)}));
    ASSERT_EQ(file.Open(), 1);
    ASSERT_EQ(file->SeekFile(7, kSeekFromStart), 1);
    file.ClearLog();
    EXPECT_EQ(file->ReadFrameHeader(), 1);
    // The four header bytes have been read, yet the position is back at the header, so a following
    // ReadFrameData gets the whole frame with its header.
    EXPECT_EQ(file->TellFile(), 7);
    EXPECT_EQ(file->m_nFrameSize, 384u);
    EXPECT_TRUE(file.Log().empty());
}

// Two lines are expected: the decoder's own message, then the one from ReadFrameHeader. The
// position in the second is four bytes beyond the start of the tag, because those bytes had
// already been read when the decoder refused them.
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
    // The three bytes after the frame begin like a valid header, so only the short read can be the
    // reason for the failure. The decoder's message is absent from the log, which shows that it
    // was not given the incomplete header.
    ReaderOnFile file(Concat({Frame(FrameSpec{}), Bytes{0xFF, 0xFB, 0x90}}));
    ASSERT_EQ(file.Open(), 1);
    ASSERT_EQ(file->SeekFile(417, kSeekFromStart), 1);
    file.ClearLog();
    EXPECT_EQ(file->ReadFrameHeader(), 0);
    EXPECT_EQ(file.Log(), Lines{"Read frame header error"});
}

// ReadFrameHeader turns the guards' -101 and -104 into a plain 0, so the result does not tell why
// it failed. The log does: the guard's line comes first, then the general one.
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

// The header has to be parsed first, because the size is chosen from the reader's current version
// and layer. The header's own bitrate plays no part: the Mpeg1Layer3 case has 32 kbit/s, with
// frames of 104 bytes, and still expects 1441.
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
