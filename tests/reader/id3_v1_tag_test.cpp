// Reading the ID3v1 tag, alone and behind an ID3v2 tag whose text wins.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "id3_tag_reading.h"

namespace {

using namespace tavik::test;
using Lines = std::vector<std::string>;

// Makes 404 bytes that do not begin with "ID3", so with no leading tag in front ReadBoth goes
// straight to the ID3v1 tag.
Bytes Audio() {
    return Concat({{0xFF, 0xFB, 0x90, 0x64}, Bytes(400, 0x55)});
}

// The year is set although no expected text has a place for it.
const Id3v1Tag kFullV1 = {.title = "V1 title",
                          .artist = "V1 artist",
                          .album = "V1 album",
                          .year = "1999",
                          .comment = "V1 comment"};

struct V1Case {
    std::string name;
    Bytes leadingTag;  // an ID3v2 tag in front of the audio, or nothing
    Id3v1Tag v1;
    // A member left out of the initializer must be absent in the reader, which differs from empty
    // text.
    TagTexts texts;
    Lines log;
};

void PrintTo(const V1Case& c, std::ostream* out) {
    *out << c.name;
}

class ID3v1Reading : public ::testing::TestWithParam<V1Case> {};

TEST_P(ID3v1Reading, FillsOnlyWhatTheLeadingTagLeftEmpty) {
    const V1Case& c = GetParam();
    // The ID3v1 tag has to come last, because ReadBoth looks for "TAG" 128 bytes before the end.
    TagReading reading(Concat({c.leadingTag, Audio(), c.v1.Build()}));
    reading.ReadBoth();
    EXPECT_EQ(reading.Texts(), c.texts);
    EXPECT_EQ(reading.Log(), c.log);
}

// The padding matters for the log: unless title, artist and album are all filled, reading runs
// into it and adds the kPadding line.
Bytes Leading(std::initializer_list<std::pair<const char*, const char*>> frames) {
    Id3v2Builder builder(3);
    for (const auto& [id, text] : frames) builder.Text(id, 0, Chars(text));
    return builder.Padding(32).Build();
}

const Lines kPadding = {"Exceed ID3 frame length"};

// The expected texts fix the precedence rule: a title plus an artist or an album from ID3v2 leaves
// the ID3v1 tag unread, so even the empty description stays absent. With a title alone, or artist
// and album without a title, the ID3v1 tag fills the remaining gaps.
std::vector<V1Case> Cases() {
    Id3v1Tag track = kFullV1;
    // ID3v1.1 takes the last two of the 30 comment bytes for a zero and the track number, so 28
    // characters are the longest comment that fits, and the 7 must not show up in the description.
    track.comment = std::string(28, 'c');
    track.track = 7;
    Id3v1Tag spaced = kFullV1;
    // Thirty spaces fill the field to its last byte and leave no terminator, so the length has to
    // come from the field's width.
    spaced.title = std::string(30, ' ');
    spaced.artist = "";
    spaced.fill = 0;
    Id3v1Tag spaceFilled = kFullV1;
    // Spaces are text, unlike zeros: "V1 title" has 8 characters and comes back with 22 more, 30
    // in total.
    spaceFilled.fill = ' ';
    Id3v1Tag latin1 = kFullV1;
    // Bytes 80 and 9F tell Windows-1252 from Latin-1: they become U+20AC and U+0178 instead of
    // control characters.
    latin1.title = "Caf\xE9 \x80 \x9F";
    return {
        {"AloneFillsFourFields",
         {},
         kFullV1,
         {.title = u"V1 title",
          .description = u"V1 comment",
          .artist = u"V1 artist",
          .album = u"V1 album"},
         {}},
        {"TrackNumberStaysBehindComment",
         {},
         track,
         {.title = u"V1 title",
          .description = std::u16string(28, u'c'),
          .artist = u"V1 artist",
          .album = u"V1 album"},
         {}},
        {"NulFieldIsEmptyTextNotAbsent",
         {},
         spaced,
         {.title = std::u16string(30, u' '),
          .description = u"V1 comment",
          .artist = u"",
          .album = u"V1 album"},
         {}},
        {"SpacePaddingIsKept",
         {},
         spaceFilled,
         {.title = u"V1 title" + std::u16string(22, u' '),
          .description = u"V1 comment" + std::u16string(20, u' '),
          .artist = u"V1 artist" + std::u16string(21, u' '),
          .album = u"V1 album" + std::u16string(22, u' ')},
         {}},
        {"Windows1252Text",
         {},
         latin1,
         {.title = u"Caf\u00E9 \u20AC \u0178",
          .description = u"V1 comment",
          .artist = u"V1 artist",
          .album = u"V1 album"},
         {}},
        {"TitleAndArtistFromV2SkipV1",
         Leading({{"TIT2", "V2 title"}, {"TPE1", "V2 artist"}}),
         kFullV1,
         {.title = u"V2 title", .artist = u"V2 artist"},
         kPadding},
        {"TitleAndAlbumFromV2SkipV1",
         Leading({{"TIT2", "V2 title"}, {"TALB", "V2 album"}}),
         kFullV1,
         {.title = u"V2 title", .album = u"V2 album"},
         kPadding},
        {"TitleOnlyFromV2",
         Leading({{"TIT2", "V2 title"}}),
         kFullV1,
         {.title = u"V2 title",
          .description = u"V1 comment",
          .artist = u"V1 artist",
          .album = u"V1 album"},
         kPadding},
        {"ArtistAndAlbumFromV2",
         Leading({{"TPE1", "V2 artist"}, {"TALB", "V2 album"}}),
         kFullV1,
         {.title = u"V1 title",
          .description = u"V1 comment",
          .artist = u"V2 artist",
          .album = u"V2 album"},
         kPadding},
        {"DescriptionFromV2KeptOverComment",
         Leading({{"TIT3", "V2 description"}, {"TCOP", "V2 copyright"}}),
         kFullV1,
         {.title = u"V1 title",
          .description = u"V2 description",
          .artist = u"V1 artist",
          .copyright = u"V2 copyright",
          .album = u"V1 album"},
         kPadding},
        // A v2 title that could not be converted still counts: the v1 title is not used.
        {"FailedV2TitleBlocksV1Title",
         Concat({Id3v2Builder(3).Frame("TIT2", {2, 0, 0x41, 0x42}).Padding(32).Build()}),
         kFullV1,
         {.description = u"V1 comment", .artist = u"V1 artist", .album = u"V1 album"},
         {"ODD number bytes", "Init Assign Fail!", "Init CID3String Fail!",
          "Exceed ID3 frame length"}},
    };
}

INSTANTIATE_TEST_SUITE_P(Precedence, ID3v1Reading, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return info.param.name; });

TEST(ID3v1Failures, FileShorterThanTagReadsNothing) {
    TagReading reading(Bytes(100, 0x20));
    // Called on the reader directly, since TagReading::ReadID3v1 would compute 100 - 128 and wrap
    // around.
    reading.Reader().ReadID3v1Tag();
    EXPECT_EQ(reading.Log(), Lines{"Error!!! read ID3v1 TAG."});
    EXPECT_EQ(reading.Texts(), TagTexts{});
}

TEST(ID3v1Failures, RefusedSeekLogsGuardThenReaderLine) {
    TagReading powerOff(Concat({Audio(), kFullV1.Build()}));
    // Switched off after opening, so the refusal hits the seek.
    powerOff.Reader().m_bPowerOn = 0;
    powerOff.ReadID3v1();
    EXPECT_EQ(powerOff.Log(), (Lines{"Power Off!", "Error!!! Move to last 128 bytes of file."}));
    EXPECT_EQ(powerOff.Texts(), TagTexts{});

    LogCapture log;
    // TagReading opens a file in its constructor, so a reader without one is built by hand, with
    // its own log capture.
    CMP3Reader closed;
    closed.ReadID3v1Tag();
    EXPECT_EQ(log.Lines(),
              (Lines{"Null file pointer!", "Error!!! Move to last 128 bytes of file."}));
}

}  // namespace
