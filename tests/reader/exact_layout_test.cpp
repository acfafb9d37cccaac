// The exact layout (m_bExactLayout): tag frames where encoders put them and
// left out of the audio, frame counts by walking, the tags that end the
// audio, stacked ID3v2 tags and free format. Each file is loaded, its frames
// delivered as the pin does, and a seek to its middle frame checked.
#include <gtest/gtest.h>

#include <cstdio>
#include <numeric>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "layout_builder.h"
#include "reader_on_file.h"

namespace {

using namespace tavik::test;

// Sizes come from 144 × bitrate / sample rate, rounded down: 144 × 128000 / 44100 = 417.9, so 417.
// The expected durations come from samples alone: ten frames of 1152 samples at 44100 Hz last
// 261.2 ms, and the tables hold 261.
const FrameSpec k44kHz{};                                // 417 bytes, 1152 samples
const FrameSpec k44kHzMono{.channels = Channels::Mono};  // 417 bytes
const FrameSpec k44kHz64{.kbps = 64};                    // 208 bytes
const FrameSpec k44kHz320{.kbps = 320};                  // 1044 bytes
// An MPEG-2 frame holds 576 samples, so 72 replaces 144 in the size: 72 × 64000 / 22050 gives 208.
// Half the samples at half the rate last as long as an MPEG-1 frame, which is why ten of these
// also make 261 ms.
const FrameSpec k22kHz{.version = Mpeg::V2, .kbps = 64, .sampleRate = 22050};  // 208 bytes
const FrameSpec k22kHzMono{
    .version = Mpeg::V2, .kbps = 64, .sampleRate = 22050, .channels = Channels::Mono};

// Frames told apart by their body bytes.
std::vector<Bytes> AudioFrames(const FrameSpec& spec, std::size_t count, std::uint8_t fill = 0x11) {
    std::vector<Bytes> frames;
    for (std::size_t i = 0; i < count; ++i) {
        // The fill byte goes up by one per frame, so a frame lost, repeated or out of order shows
        // when lists are compared. It wraps after 256 frames, beyond which bodies would repeat.
        frames.push_back(Frame(spec, static_cast<std::uint8_t>(fill + i)));
    }
    return frames;
}

Bytes Joined(const std::vector<Bytes>& frames) {
    Bytes joined;
    for (const Bytes& frame : frames) joined.insert(joined.end(), frame.begin(), frame.end());
    return joined;
}

std::uint32_t Size(const std::vector<Bytes>& frames) {
    return static_cast<std::uint32_t>(Joined(frames).size());
}

// The first list is taken by value, so the caller's own list stays as it was.
std::vector<Bytes> Append(std::vector<Bytes> frames, const std::vector<Bytes>& more) {
    frames.insert(frames.end(), more.begin(), more.end());
    return frames;
}

// One file and what the reader must make of it. The tables below fill it by position, so a new
// field belongs at the end with a default, as `afterIsAudio` has. Both parameterised tests run on
// each case, and the seek test needs `frames` to be at least 2.
struct ExactCase {
    std::string name;
    Bytes before;              // ahead of the audio: tags, a tag frame
    std::vector<Bytes> audio;  // the frames that must be delivered, unchanged
    Bytes after;               // behind the audio
    DWORD frames;
    DWORD duration;
    BOOL vbr;
    Lines loadLog;              // between the open lines and the end of the load
    bool afterIsAudio = false;  // the audio ends at the end of the file, not of `audio`
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ExactCase. Failures then show the case name and not the bytes of a whole file.
void PrintTo(const ExactCase& c, std::ostream* out) {
    *out << c.name;
}

Bytes FileOf(const ExactCase& c) {
    return Concat({c.before, Joined(c.audio), c.after});
}

// Delivers every frame from the start as the pin does, until a header fails.
std::vector<Bytes> DeliverAll(CMP3Reader& reader) {
    std::vector<Bytes> delivered;
    // Delivery goes on from wherever the reader stands, while `index` starts at 0 regardless.
    // After a seek the positions are therefore recorded under numbers that are not the frames'
    // own, so tests look at the index before calling this. The cap of 10000 ends the loop if the
    // reader keeps finding headers.
    for (DWORD index = 0; delivered.size() < 10000 && reader.ReadNextFrameHeader(); ++index) {
        DWORD size = 0;
        reader.GetFrameSize(&size);
        reader.RecordFramePos(index);
        // The buffer is sized from the header just read, so the size must be asked for before the
        // data.
        Bytes frame(size);
        const int got = reader.ReadFrameData(frame.data(), &size);
        if (got < 1) break;
        // A frame cut off by the end of the file gives fewer bytes than its header promises.
        // Keeping just those lets LastFrameCutShort compare its 200 bytes with the 200 that were
        // written.
        frame.resize(static_cast<std::size_t>(got));
        delivered.push_back(frame);
    }
    return delivered;
}

class ExactLayout : public ::testing::TestWithParam<ExactCase> {};

TEST_P(ExactLayout, DeliversTheAudioFramesAndCountsThem) {
    const ExactCase& c = GetParam();
    ReaderOnFile file(FileOf(c));
    // The setting has to be in place before Load, which works out the begin, end and frame count
    // checked below.
    file->m_bExactLayout = 1;
    ASSERT_EQ(file.Load(), 1) << ::testing::PrintToString(file.Log());
    // The whole log is compared, so an extra line fails the case too. This comes before the
    // delivery, which could add lines of its own.
    EXPECT_EQ(file.Log(), Join({OpenLines(), c.loadLog}));
    // A recognised tag frame is part of `before`, so the audio begins behind it. A tag-like frame
    // that must count as audio is listed in `audio` instead.
    EXPECT_EQ(file->m_nlBegin, c.before.size());
    EXPECT_EQ(file->m_nlEnd,
              c.before.size() + Size(c.audio) + (c.afterIsAudio ? c.after.size() : 0));
    EXPECT_EQ(file->m_nFrameCount, c.frames);
    EXPECT_EQ(file->m_nDuration, c.duration);
    EXPECT_EQ(file->m_bVBR, c.vbr);
    // There is no seek first: Load itself must leave the reader at the first audio frame.
    EXPECT_EQ(DeliverAll(file.Reader()), c.audio);
}

TEST_P(ExactLayout, SeeksToTheMiddleFrame) {
    const ExactCase& c = GetParam();
    ReaderOnFile file(FileOf(c));
    file->m_bExactLayout = 1;
    ASSERT_EQ(file.Load(), 1);
    // The last index stands for the end of the audio.
    const DWORD middle = (c.frames - 1) / 2;
    ASSERT_EQ(file->SeekToFrame(middle), 1);
    // The expected offset is summed from the real frame sizes, so it also holds for varying
    // bitrates and padded frames. For ten 417-byte frames with nothing before them it is 4 × 417 =
    // 1668.
    const DWORD expected = static_cast<DWORD>(c.before.size()) +
                           Size(std::vector<Bytes>(c.audio.begin(), c.audio.begin() + middle));
    EXPECT_EQ(static_cast<DWORD>(file->TellFile()), expected);
    // These checks must come before DeliverAll, which records positions from index 0 again.
    EXPECT_EQ(file.Index().at(middle), expected);
    EXPECT_EQ(file.Index().at(0), c.before.size());
    const std::vector<Bytes> rest = DeliverAll(file.Reader());
    ASSERT_FALSE(rest.empty());
    EXPECT_EQ(rest.front(), c.audio.at(middle));
}

std::string Hex(std::size_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%zX", value);
    return text;
}

// Sets the byte at `at` to 1 and leaves the rest alone, so a run of zeros there is broken. An
// offset outside the frame throws.
Bytes Zeroed(Bytes frame, std::size_t at) {
    frame.at(at) = 1;
    return frame;
}

// Frames of three bitrates in turn.
std::vector<Bytes> VaryingFrames(std::size_t count) {
    std::vector<Bytes> frames;
    // The sizes are 417, 208 and 1044 bytes, yet each frame has 1152 samples. Twelve frames thus
    // last 313 ms whatever their bitrates, and an estimate from the first frame's bitrate would be
    // off.
    const FrameSpec specs[] = {k44kHz, k44kHz64, k44kHz320};
    for (std::size_t i = 0; i < count; ++i) {
        frames.push_back(Frame(specs[i % 3], static_cast<std::uint8_t>(0x21 + i)));
    }
    return frames;
}

// An ID3v1 tag is the last 128 bytes of a file, so the cases that use it put it behind any other
// tag.
const Bytes kID3v1 = Id3v1Tag{.title = "End"}.Build();

// The offsets are the 4-byte header plus the side info: 4 + 32 = 36 for MPEG-1 stereo, 4 + 17 = 21
// for MPEG-1 mono and MPEG-2 stereo, 4 + 9 = 13 for MPEG-2 mono. A CRC adds 2, giving 38. "Info"
// marks a constant bitrate, so that case alone expects `vbr` 0.
std::vector<ExactCase> TagFrameCases() {
    const auto tenOf = [](const FrameSpec& spec) { return AudioFrames(spec, 10); };
    // The byte count includes the tag frame itself, the frame count does not: 10 audio frames go
    // with 11 × 417 = 4587 bytes.
    const std::uint32_t all44 = 417 * 11;
    return {
        {"XingAfterMpeg1StereoSideInfo",
         TagFrame(k44kHz, {.frames = 10, .bytes = all44, .offset = 36}),
         tenOf(k44kHz),
         {},
         10,
         261,
         1,
         {}},
        {"InfoAfterMpeg1MonoSideInfo",
         TagFrame(k44kHzMono, {.id = "Info", .frames = 10, .bytes = all44, .offset = 21}),
         tenOf(k44kHzMono),
         {},
         10,
         261,
         0,
         {}},
        {"XingAfterMpeg2StereoSideInfo",
         TagFrame(k22kHz, {.frames = 10, .bytes = 208 * 11, .offset = 21}),
         tenOf(k22kHz),
         {},
         10,
         261,
         1,
         {}},
        {"XingAfterMpeg2MonoSideInfo",
         TagFrame(k22kHzMono, {.frames = 10, .bytes = 208 * 11, .offset = 13}),
         tenOf(k22kHzMono),
         {},
         10,
         261,
         1,
         {}},
        {"XingBehindACrc",
         WithCrc(TagFrame(k44kHz, {.frames = 10, .bytes = all44, .offset = 38})),
         tenOf(k44kHz),
         {},
         10,
         261,
         1,
         {}},
        {"Vbri",
         TagFrame(k44kHz, {.id = "VBRI", .frames = 10, .bytes = all44, .offset = 36}),
         tenOf(k44kHz),
         {},
         10,
         261,
         1,
         {}},
        {"XingWithoutByteCount",
         TagFrame(k44kHz, {.frames = 10, .offset = 36}),
         tenOf(k44kHz),
         {},
         10,
         261,
         1,
         {}},
        // Within a sixteenth more audio than the tag counted, its count stands.
        {"CountWithinTheTolerance",
         TagFrame(k44kHz, {.frames = 20, .bytes = 417 * 21}),
         AudioFrames(k44kHz, 21),
         {},
         20,
         522,
         1,
         {}},
    };
}

// Here the count must come from walking the frames. Where the tag frame is genuine but its count
// is missing or far off, it still stays out of the audio and still sets `vbr`. Where it is not
// genuine, it is delivered as audio and counted, giving 11 frames and 287 ms.
std::vector<ExactCase> WalkedCases() {
    // Offset 40 lies 4 bytes past the 36 where a tag of this format belongs.
    const Bytes xing = TagFrame(k44kHz, {.frames = 10, .bytes = 417 * 11, .offset = 40});
    // Byte 10 lies within the side info, bytes 4 to 35, which is zero in a real tag frame.
    const Bytes behindSideInfo = Zeroed(TagFrame(k44kHz, {.frames = 10, .bytes = 417 * 11}), 10);
    const Bytes cut = Frame(k44kHz);
    return {
        {"XingAwayFromItsPlaceIsAudio",
         {},
         Append({xing}, AudioFrames(k44kHz, 10)),
         {},
         11,
         287,
         0,
         {}},
        {"XingBehindSideInfoThatIsNotZeroIsAudio",
         {},
         Append({behindSideInfo}, AudioFrames(k44kHz, 10)),
         {},
         11,
         287,
         0,
         {}},
        // The tag counts 20 frames and 21 × 417 bytes: the file was cut.
        {"CountOfATruncatedFile",
         TagFrame(k44kHz, {.frames = 20, .bytes = 417 * 21}),
         AudioFrames(k44kHz, 10),
         {},
         10,
         261,
         1,
         {}},
        {"CountOfFramesAppendedLater",
         TagFrame(k44kHz, {.frames = 10, .bytes = 417 * 11}),
         AudioFrames(k44kHz, 20),
         {},
         20,
         522,
         1,
         {}},
        {"XingWithoutFrameCount",
         TagFrame(k44kHz, {.bytes = 417 * 11}),
         AudioFrames(k44kHz, 10),
         {},
         10,
         261,
         1,
         {}},
        {"VaryingBitrateWithoutTag", {}, VaryingFrames(12), {}, 12, 313, 1, {}},
        // A last frame cut short is delivered as it is, but not counted.
        {"LastFrameCutShort",
         {},
         Append(AudioFrames(k44kHz, 10), {Bytes(cut.begin(), cut.begin() + 200)}),
         {},
         10,
         261,
         0,
         {}},
    };
}

std::vector<ExactCase> TrailingTagCases() {
    const Bytes apeItems =
        Concat({BigEndianBytes(5, 4), Bytes(4, 0), Chars("Title"), {0}, Chars("hello")});
    const Bytes id3v24 = Id3v2Builder(4).Text("TIT2", 0, Chars("appended")).Footer().Build();
    const Bytes lyrics = Lyrics3v2("IND0000210LYR00005words");
    // The audio is the same ten frames each time, so the end must be 4170 whatever follows. The
    // cases stack the tags in different orders because removing one from the end can uncover
    // another kind.
    const auto with = [](const std::string& name, const Bytes& after) {
        return ExactCase{name, {}, AudioFrames(k44kHz, 10), after, 10, 261, 0, {}};
    };
    return {
        with("ApeWithHeader", ApeTag(apeItems, true)),
        with("ApeWithHeaderThenID3v1", Concat({ApeTag(apeItems, true), kID3v1})),
        with("ApeFooterOnlyThenID3v1", Concat({ApeTag(apeItems, false), kID3v1})),
        with("Lyrics3v2ThenID3v1", Concat({lyrics, kID3v1})),
        with("AppendedID3v24", id3v24),
        with("AppendedID3v24ThenID3v1", Concat({id3v24, kID3v1})),
        with("LyricsThenApeThenID3v1", Concat({lyrics, ApeTag(apeItems, true), kID3v1})),
        with("ApeThenLyricsThenID3v1", Concat({ApeTag(apeItems, false), lyrics, kID3v1})),
    };
}

std::vector<ExactCase> StackedTagCases() {
    const Bytes first = Id3v2Builder(3).Text("TIT2", 0, Chars("First")).Build();
    // The footer adds 10 bytes that the size in an ID3v2.4 header does not include. Leaving them
    // out would miss the start of the third tag.
    const Bytes footed = Id3v2Builder(4).Text("TPE1", 0, Chars("Second")).Footer().Build();
    const Bytes third = Id3v2Builder(4).Text("TALB", 0, Chars("Third")).Padding(20).Build();
    return {
        {"TwoTags",
         Concat({first, third}),
         AudioFrames(k44kHz, 10),
         {},
         10,
         261,
         0,
         {"Exceed ID3 frame length", "Exceed ID3 frame length"}},
        {"ThreeTagsOneWithFooter",
         Concat({first, footed, third}),
         AudioFrames(k44kHz, 10),
         {},
         10,
         261,
         0,
         {"Exceed ID3 frame length", "Exceed ID3 frame length"}},
    };
}

// Free-format frames of 1000 bytes (1001 padded) at 44100 Hz: 306250 bits per second.
std::vector<Bytes> FreeFrames(std::size_t count, std::size_t falseSyncAt = 0) {
    std::vector<Bytes> frames;
    for (std::size_t i = 0; i < count; ++i) {
        FrameSpec spec = k44kHz;
        // Frames 1, 4, 7 and so on are 1001 bytes long, so the reader must allow for padding and
        // not step by one fixed length.
        spec.padding = i % 3 == 1;
        Bytes frame = FreeFormatFrame(spec, 1000, static_cast<std::uint8_t>(0x31 + i));
        // Offset 0 means no false sync. The copied header takes 4 bytes, so the offset may be at
        // most 996 in this 1000-byte frame. At 300 it suggests a frame length of 300, which no
        // header at 600 bears out.
        if (falseSyncAt != 0 && i == 0) {
            const Bytes header = FreeFormatFrame(k44kHz, 4);
            std::copy(header.begin(), header.end(), frame.begin() + static_cast<long>(falseSyncAt));
        }
        frames.push_back(frame);
    }
    return frames;
}

// Durations are rounded down: 6 frames last 156.7 ms and expect 156. With two frames, the second
// header is the only one that can confirm the length, and that frame ends the audio.
std::vector<ExactCase> FreeFormatCases() {
    return {
        {"FreeFormat", {}, FreeFrames(10), {}, 10, 261, 0, {}},
        {"FreeFormatWithAFalseSyncInTheFirstFrame", {}, FreeFrames(10, 300), {}, 10, 261, 0, {}},
        {"FreeFormatOfTwoFrames", {}, FreeFrames(2), {}, 2, 52, 0, {}},
        {"FreeFormatThenID3v1", {}, FreeFrames(6), kID3v1, 6, 156, 0, {}},
    };
}

// GoogleTest builds test names from this, so case names must be letters and digits only and unique
// within their table.
std::string CaseName(const ::testing::TestParamInfo<ExactCase>& info) {
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(TagFrames, ExactLayout, ::testing::ValuesIn(TagFrameCases()), CaseName);
INSTANTIATE_TEST_SUITE_P(Walked, ExactLayout, ::testing::ValuesIn(WalkedCases()), CaseName);
INSTANTIATE_TEST_SUITE_P(TrailingTags, ExactLayout, ::testing::ValuesIn(TrailingTagCases()),
                         CaseName);
INSTANTIATE_TEST_SUITE_P(StackedTags, ExactLayout, ::testing::ValuesIn(StackedTagCases()),
                         CaseName);
INSTANTIATE_TEST_SUITE_P(FreeFormat, ExactLayout, ::testing::ValuesIn(FreeFormatCases()), CaseName);

std::optional<std::string> Text(LPCWSTR text) {
    // A null pointer gives nullopt, so a missing text stays distinct from an empty one in the
    // comparisons.
    if (!text) return std::nullopt;
    std::u16string wide;
    for (; *text; ++text) wide.push_back(static_cast<char16_t>(*text));
    return ToUtf8(wide);
}

// The first tag with text for a field wins, and an empty frame does not count as text. The title
// stays "First", while the artist, empty in the first tag, and the album, empty in the second,
// both come from the third.
TEST(ExactLayoutTags, StackedTagsFillWhatEarlierTagsLeftWithoutText) {
    const Bytes first =
        Id3v2Builder(3).Text("TIT2", 0, Chars("First")).Text("TPE1", 0, Chars("")).Build();
    const Bytes second = Id3v2Builder(4)
                             .Text("TIT2", 0, Chars("Second"))
                             .Text("TALB", 0, Chars(""))
                             .Text("TCOP", 0, Chars("Copyright"))
                             .Footer()
                             .Build();
    const Bytes third =
        Id3v2Builder(3).Text("TPE1", 0, Chars("Artist")).Text("TALB", 0, Chars("Album")).Build();
    const Bytes file = Concat({first, second, third, Frames(k44kHz, 10)});
    ReaderOnFile exact(file);
    exact->m_bExactLayout = 1;
    ASSERT_EQ(exact.Load(), 1);
    EXPECT_EQ(Text(exact->GetTitle()), "First");
    EXPECT_EQ(Text(exact->GetArtist()), "Artist");
    EXPECT_EQ(Text(exact->GetAlbum()), "Album");
    EXPECT_EQ(Text(exact->GetCopyright()), "Copyright");
    EXPECT_EQ(exact->m_nlBegin, first.size() + second.size() + third.size());
}

// The walk passes a damaged stretch as delivery does, and indexes the frames
// after it where they are.
TEST(ExactLayoutWalk, PassesDamageAsDeliveryDoes) {
    const std::vector<Bytes> before = AudioFrames(k44kHz, 5);
    const std::vector<Bytes> after = AudioFrames(k44kHz, 4, 0x41);
    // The damage is 417 zero bytes, as long as a frame, so a count made by dividing the file size
    // would give 10 where 9 frames exist.
    ReaderOnFile file(Concat({Joined(before), Bytes(417, 0), Joined(after)}));
    file->m_bExactLayout = 1;
    ASSERT_EQ(file.Load(), 1);
    EXPECT_EQ(file.Log(), Join({OpenLines(),
                                {"Not a valid MP3 frame header.",
                                 "Not a valid MP3 frame header, nCurPos " + Hex(417 * 5 + 4),
                                 "Lost frame sync at " + Hex(417 * 5) + ", skipped 417 bytes"}}));
    EXPECT_EQ(file->m_nFrameCount, 9u);
    EXPECT_EQ(file->m_nDuration, 235u);
    // Frame 5 is at 2502, not 2085, because of the gap. The ninth entry is the end of the audio,
    // 4170, and not the ninth frame's own start at 3753.
    EXPECT_EQ(file.Index(),
              (std::vector<DWORD>{0, 417, 834, 1251, 1668, 2502, 2919, 3336, file->m_nlEnd}));
    ASSERT_EQ(file->SeekToFrame(6), 1);
    EXPECT_EQ(file->TellFile(), 2919);
    // Delivery starts where the reader stands, so it has to be taken back from frame 6 first.
    ASSERT_EQ(file->SeekToFrame(0), 1);
    file.ClearLog();
    EXPECT_EQ(DeliverAll(file.Reader()), Append(before, after));
}

// Layer II is not taken, whatever the setting.
TEST(ExactLayoutRefuses, LayerTwo) {
    ReaderOnFile file(Frames(FrameSpec{.layer = 2}, 10));
    file->m_bExactLayout = 1;
    EXPECT_EQ(file.Load(), kReaderInvalidStream);
}

// A free-format stream whose length no second header confirms stays refused.
TEST(ExactLayoutRefuses, FreeFormatWithoutAConfirmingFrame) {
    // The two frames fit each other, but at 2000 comes filler, neither a header nor the end of the
    // file. FreeFormatOfTwoFrames is accepted with as few frames because its second one ends the
    // file.
    Bytes file =
        Concat({FreeFormatFrame(k44kHz, 1000), FreeFormatFrame(k44kHz, 1000), Bytes(3000, 0x55)});
    ReaderOnFile exact(file);
    exact->m_bExactLayout = 1;
    EXPECT_EQ(exact.Load(), kReaderInvalidStream);
}

}  // namespace
