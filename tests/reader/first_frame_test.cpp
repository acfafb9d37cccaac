// The first frame: the first header that the next one confirms (or whose
// frame ends the audio), behind junk, false sync words and an ID3v2 tag.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include <widetext.h>

#include "reader_on_file.h"
#include "stream_builder.h"

namespace {

using namespace tavik::test;

const FrameSpec kCbr{};  // MPEG-1 Layer III, 128 kbit/s, 44.1 kHz: 417-byte frames
constexpr std::size_t kWindow = 64 * 1024;

struct FirstFrameCase {
    std::string name;
    Bytes file;
    DWORD dataStart;
    DWORD begin;
    DWORD frameCount;
    DWORD duration;
    Lines trail;  // between the open and the end of the load
};

void PrintTo(const FirstFrameCase& c, std::ostream* out) {
    *out << c.name;
}

class FirstFrame : public ::testing::TestWithParam<FirstFrameCase> {};

TEST_P(FirstFrame, IsTheFirstConfirmedHeader) {
    const FirstFrameCase& c = GetParam();
    ReaderOnFile file(c.file);
    ASSERT_EQ(file.Load(), 1);
    EXPECT_EQ(file->m_nlDataStart, c.dataStart);
    EXPECT_EQ(file->m_nlBegin, c.begin);
    EXPECT_EQ(file->TellFile(), static_cast<LONG>(c.begin));
    EXPECT_EQ(file->m_nFrameCount, c.frameCount);
    EXPECT_EQ(file->m_nDuration, c.duration);
    EXPECT_EQ(file.Log(), Join({OpenLines(), c.trail}));
}

Bytes Text(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

std::vector<FirstFrameCase> FirstFrameCases() {
    const Bytes audio = StreamBuilder().Frames(kCbr, 10).Build();
    const Lines averaged = {"Read frame header error"};
    // The tag reader's line at the tag's padding, then the averaging's.
    const Lines tagged = {"Exceed ID3 frame length", "Read frame header error"};
    const Bytes tag = Id3v2Builder(3).Text("TIT2", 0, Chars("Title")).Padding(100).Build();
    const DWORD tagSize = static_cast<DWORD>(tag.size());
    // A sync word whose frame runs on into the junk and the audio.
    const Bytes falseSync = Concat({Junk(100, 'x'), FrameHeader(kCbr), Junk(396, 'x')});
    return {
        // A lone frame ends at the end of the audio.
        {"LoneFrame", StreamBuilder().Frames(kCbr, 1).Build(), 0, 0, 1, 26, averaged},
        {"JunkTextWithAnI", Concat({Text("Info: ripped by hand"), audio}), 20, 20, 10, 260,
         averaged},
        {"ZeroedFirstHeader", StreamBuilder().Frames(kCbr, 10).ZeroHeader(0).Build(), 417, 417, 9,
         234, averaged},
        {"FalseSyncInJunk", Concat({falseSync, audio}), 500, 500, 10, 260, averaged},
        {"ID3v2AfterJunkText", Concat({Text("Info"), tag, audio}), 4, 4 + tagSize, 10, 260, tagged},
        {"FalseSyncBehindTheID3v2Tag", Concat({tag, falseSync, audio}), 0, tagSize + 500, 10, 260,
         tagged},
        // Nothing confirmed within the window: the first sync word, as ever.
        {"NothingConfirmed",
         Concat({StreamBuilder().Frames(kCbr, 1).Build(), Junk(50, 'x')}),
         0,
         0,
         1,
         29,
         {"Not a valid MP3 frame header.", "Not a valid MP3 frame header, nCurPos 0x1A5"}},
        // The last candidate of the window: 64 KiB after where the scan started.
        {"FrameAtTheEndOfTheWindow", Concat({Text("I"), Junk(kWindow - 2, 'x'), audio}),
         kWindow - 1, kWindow - 1, 10, 260, averaged},
    };
}

INSTANTIATE_TEST_SUITE_P(Files, FirstFrame, ::testing::ValuesIn(FirstFrameCases()),
                         [](const auto& info) { return info.param.name; });

TEST(FirstFrameBehindJunk, AnID3v2TagFoundByTheSearchIsRead) {
    const Bytes tag = Id3v2Builder(3).Text("TIT2", 0, Chars("Found")).Build();
    ReaderOnFile file(Concat({Text("Info"), tag, StreamBuilder().Frames(kCbr, 10).Build()}));
    ASSERT_EQ(file.Load(), 1);
    ASSERT_NE(file->GetTitle(), nullptr);
    EXPECT_EQ(AsUtf16(file->GetTitle()), u"Found");
}

TEST(FirstFrameBehindJunk, NoFrameWithinTheWindowRefusesTheFile) {
    ReaderOnFile file(
        Concat({Text("I"), Junk(kWindow - 1, 'x'), StreamBuilder().Frames(kCbr, 10).Build()}));
    EXPECT_EQ(file.Load(), -102);
    EXPECT_EQ(file.Log(), Join({OpenLines(),
                                {"Not a valid MP3.", "---LoadFile() => Not a valid MP3 file"},
                                CloseLines()}));
}

}  // namespace
