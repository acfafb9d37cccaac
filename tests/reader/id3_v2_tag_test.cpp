// Reading the ID3v2 tag: which frame fills which field, frame sizes per
// version, header and frame flags, and where and how reading ends.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "id3_tag_reading.h"
#include "pal/fault.h"

namespace {

using namespace tavik::test;
using Lines = std::vector<std::string>;

// Bytes that follow the tag, the start of an MPEG frame.
Bytes Audio() {
    // The bytes behind the tag decide how reading ends. With them, a header read at the tag's end
    // succeeds and the reader logs the frame length line; without them the same read fails with
    // "ID3v2 frame info error", as TagEndsAtEndOfFile shows.
    return Concat({{0xFF, 0xFB, 0x90, 0x64}, Bytes(200, 0x55)});
}

// Puts the encoding byte 0 in front, so "Song" makes a body of 5 bytes; the sizes worked out below
// count that byte.
Bytes Text(const std::string& latin1) {
    return TextBody(0, Chars(latin1));
}

struct TagCase {
    std::string name;
    Bytes file;
    TagTexts texts;
    Lines log;
};

void PrintTo(const TagCase& c, std::ostream* out) {
    *out << c.name;
}

class ID3v2Reading : public ::testing::TestWithParam<TagCase> {};

TEST_P(ID3v2Reading, FillsFieldsAndLogs) {
    const TagCase& c = GetParam();
    TagReading reading(c.file);
    // Calls the ID3v2 reader alone, without the signature check or the ID3v1 tag that ReadBoth
    // would bring in.
    reading.ReadID3v2();
    EXPECT_EQ(reading.Texts(), c.texts);
    EXPECT_EQ(reading.Log(), c.log);
}

std::string CaseName(const ::testing::TestParamInfo<TagCase>& info) {
    return info.param.name;
}

// Logged when the next header does not describe a frame that fits the tag, which covers padding, a
// zero size and the tag's end. Its absence is a result too: once title, artist and album are
// filled, reading stops before it gets there.
const Lines kPadding = {"Exceed ID3 frame length"};

// Several frame IDs feed one field: TOPE, TPE1 and TPE2 the artist, TALB and TOAL the album. File
// order decides between them, not the ID, and the first frame keeps the field.
std::vector<TagCase> PrecedenceCases() {
    // Reading stops as soon as title, artist and album are filled, which is why
    // EveryFieldFromItsFrame puts TIT3, TCOP and XCOM in front; behind the third they would be
    // lost. In FailedTextKeepsItsField the body is encoding 1, a byte order mark and a lone 41, an
    // odd count that cannot be UTF-16. The failed string still occupies the title, so "Later" is
    // not taken although the title reads as absent. FramesInEachEncoding pairs 1 with marked
    // UTF-16, 2 with big-endian UTF-16 without a mark, and 3 with UTF-8.
    return {
        {"FirstArtistFrameWins",
         Concat({Id3v2Builder(4)
                     .Text("TPE1", 0, Chars("Lead"))
                     .Text("TPE2", 0, Chars("Band"))
                     .Text("TIT2", 0, Chars("Song"))
                     .Text("TALB", 0, Chars("Record"))
                     .Build(),
                 Audio()}),
         {.title = u"Song", .artist = u"Lead", .album = u"Record"},
         {}},
        {"OriginalArtistBeforeLeadArtist",
         Concat({Id3v2Builder(3)
                     .Text("TOPE", 0, Chars("Original"))
                     .Text("TPE1", 0, Chars("Lead"))
                     .Padding(64)
                     .Build(),
                 Audio()}),
         {.artist = u"Original"},
         kPadding},
        {"ReadingStopsOnceTitleArtistAlbumAreFilled",
         Concat({Id3v2Builder(4)
                     .Text("TIT2", 0, Chars("Song"))
                     .Text("TPE1", 0, Chars("Lead"))
                     .Text("TALB", 0, Chars("Record"))
                     .Text("TCOP", 0, Chars("2004 Label"))
                     .Padding(64)
                     .Build(),
                 Audio()}),
         {.title = u"Song", .artist = u"Lead", .album = u"Record"},
         {}},
        {"PaddingEndsTagWithFieldsUnfilled",
         Concat({Id3v2Builder(4)
                     .Text("TIT2", 0, Chars("Song"))
                     .Text("TPE1", 0, Chars("Lead"))
                     .Padding(100)
                     .Build(),
                 Audio()}),
         {.title = u"Song", .artist = u"Lead"},
         kPadding},
        {"EveryFieldFromItsFrame",
         Concat({Id3v2Builder(4)
                     .Text("TIT3", 0, Chars("Live take"))
                     .Text("TCOP", 0, Chars("2004 Label"))
                     .Text("XCOM", 0, Chars("http://example.com/"))
                     .Text("TIT2", 0, Chars("Song"))
                     .Text("TPE2", 0, Chars("Band"))
                     .Text("TOAL", 0, Chars("First pressing"))
                     .Build(),
                 Audio()}),
         {.title = u"Song",
          .description = u"Live take",
          .artist = u"Band",
          .copyright = u"2004 Label",
          .baseURL = u"http://example.com/",
          .album = u"First pressing"},
         {}},
        {"AlbumBeforeOriginalAlbum",
         Concat({Id3v2Builder(4)
                     .Text("TALB", 0, Chars("Record"))
                     .Text("TOAL", 0, Chars("First pressing"))
                     .Padding(16)
                     .Build(),
                 Audio()}),
         {.album = u"Record"},
         kPadding},
        {"RepeatedFrameFirstWins",
         Concat({Id3v2Builder(4)
                     .Text("TIT2", 0, Chars("One"))
                     .Text("TIT2", 0, Chars("Two"))
                     .Padding(16)
                     .Build(),
                 Audio()}),
         {.title = u"One"},
         kPadding},
        {"OtherFramesAreReadAndIgnored",
         Concat({Id3v2Builder(3)
                     .Frame("COMM", Concat({{0}, Chars("eng"), {0}, Chars("A comment")}))
                     .Text("TRCK", 0, Chars("3/12"))
                     .Frame("APIC", Bytes(700, 0xAB))
                     .Text("TIT1", 0, Chars("Group"))
                     .Text("TIT2", 0, Chars("Song"))
                     .Padding(16)
                     .Build(),
                 Audio()}),
         {.title = u"Song"},
         kPadding},
        {"FieldsAfterTheThreeAreNotRead",
         Concat({Id3v2Builder(4)
                     .Text("TIT2", 0, Chars("Song"))
                     .Text("TPE1", 0, Chars("Lead"))
                     .Text("TALB", 0, Chars("Record"))
                     .Text("TIT3", 0, Chars("Live take"))
                     .Text("XCOM", 0, Chars("http://example.com/"))
                     .Build(),
                 Audio()}),
         {.title = u"Song", .artist = u"Lead", .album = u"Record"},
         {}},
        // A string whose conversion failed still fills its field.
        {"FailedTextKeepsItsField",
         Concat({Id3v2Builder(4)
                     .Frame("TIT2", {1, 0xFF, 0xFE, 0x41})
                     .Text("TIT2", 0, Chars("Later"))
                     .Padding(16)
                     .Build(),
                 Audio()}),
         {},
         {"String is less than 2 bytes or ODD number bytes", "Init Assign Fail!",
          "Init CID3String Fail!", "Exceed ID3 frame length"}},
        {"FramesInEachEncoding",
         Concat({Id3v2Builder(4)
                     .Text("TIT2", 1, Utf16(u"T\u00EFtle", true, true))
                     .Text("TPE1", 3, Chars("Bj\xC3\xB6rk"))
                     .Text("TALB", 2, Utf16(u"\u65E5\u672C", false, false))
                     .Build(),
                 Audio()}),
         {.title = u"T\u00EFtle", .artist = u"Bj\u00F6rk", .album = u"\u65E5\u672C"},
         {}},
    };
}

INSTANTIATE_TEST_SUITE_P(Precedence, ID3v2Reading, ::testing::ValuesIn(PrecedenceCases()),
                         CaseName);

// A frame of the given size bytes and body length, then a title frame: the
// title is found only when the size was decoded as the body's length.
struct SizeCase {
    std::string name;
    int major;
    Bytes sizeBytes;
    std::size_t bodyLength;
};

void PrintTo(const SizeCase& c, std::ostream* out) {
    *out << c.name;
}

class ID3v2FrameSize : public ::testing::TestWithParam<SizeCase> {};

TEST_P(ID3v2FrameSize, NextFrameIsFound) {
    const SizeCase& c = GetParam();
    const bool v22 = c.major == 2;
    // A misread size puts the next header inside the body or beyond the title's. The body is
    // spaces, which form no frame ID, so the title cannot be found by accident.
    const Bytes tag =
        Id3v2Builder(c.major)
            .FrameWithSizeBytes(v22 ? "COM" : "COMM", c.sizeBytes, Bytes(c.bodyLength, 0x20))
            .Text(v22 ? "TT2" : "TIT2", 0, Chars("Kept"))
            .Padding(32)
            .Build();
    TagReading reading(Concat({tag, Audio()}));
    reading.ReadID3v2();
    EXPECT_EQ(reading.Texts(), TagTexts{.title = u"Kept"});
    EXPECT_EQ(reading.Log(), kPadding);
}

// Version 2.4 sizes are syncsafe, seven bits a byte, while 2.3 uses all eight. {0, 0, 2, 0} is 2 *
// 128 = 256 in 2.4, and {0, 0, 1, 0x7F} is 128 + 127 = 255 there but 256 + 127 = 383 in 2.3. A
// byte with its top bit set cannot be syncsafe, so {0, 0, 0, 0xFF} is taken as a plain 255 even in
// 2.4. In 2.2, {0, 1, 0x2C} is 256 + 44 = 300. Major version 5 follows the 2.4 rule.
INSTANTIATE_TEST_SUITE_P(PerVersion, ID3v2FrameSize,
                         ::testing::Values(SizeCase{"V24Syncsafe256", 4, {0, 0, 2, 0}, 256},
                                           SizeCase{"V24Syncsafe255", 4, {0, 0, 1, 0x7F}, 255},
                                           SizeCase{
                                               "V24PlainWhenTopBitSet", 4, {0, 0, 0, 0xFF}, 255},
                                           SizeCase{"V24Syncsafe128", 4, {0, 0, 1, 0}, 128},
                                           SizeCase{"LaterVersionsSyncsafe", 5, {0, 0, 2, 0}, 256},
                                           SizeCase{"V23Plain256", 3, {0, 0, 1, 0}, 256},
                                           SizeCase{"V23Plain300", 3, {0, 0, 1, 0x2C}, 300},
                                           SizeCase{"V23Plain383", 3, {0, 0, 1, 0x7F}, 383},
                                           SizeCase{"V23Plain255", 3, {0, 0, 0, 0xFF}, 255},
                                           SizeCase{"V22ThreeBytes300", 2, {0, 1, 0x2C}, 300}),
                         [](const auto& info) { return info.param.name; });

// Where the frames end: the tag's size, the file's end, broken headers.
std::vector<TagCase> BoundaryCases() {
    // Two frames of 10 header and 5 body bytes follow the 10-byte tag header, so the stored tag
    // size is 30.
    const Bytes twoFrames =
        Id3v2Builder(4).Text("TIT2", 0, Chars("Song")).Text("TPE1", 0, Chars("Lead")).Build();
    // With a size of 29, the TPE1 frame starts at 15 and would end at 30. Its bytes are all in the
    // file, yet it must be refused, because the tag's own size is the limit.
    Bytes reachingPastTag = twoFrames;
    reachingPastTag[9] -= 1;  // the tag's size, one byte short of its last frame
    const Bytes titleBody = Text("A title that is cut off by the end of the file");
    // The 100 bytes of padding enlarge the tag size, so that the cases which cut this file short
    // meet the end of the file and not the end of the tag.
    const Bytes cutTitle = Concat({Id3v2Builder(3).Frame("TIT2", titleBody).Padding(100).Build()});
    // Three messages tell the endings apart: a frame that does not fit the tag, a frame header the
    // file cannot supply, and a body it cannot supply. Cutting cutTitle to 40 bytes leaves 20 of
    // the body's 47, a data error; cutting it to 67 completes the title, and the next header
    // fails. A size of FFFFFFFF added to a position in 32 bits would wrap to a small end and pass
    // the limit, so that case expects refusal. ZeroFrameSize ends reading on the spot, leaving
    // "Record" unread behind it.
    return {
        {"LastFrameEndsAtTagEnd",
         Concat({Id3v2Builder(4).Text("TIT2", 0, Chars("Song")).Build(), Audio()}),
         {.title = u"Song"},
         kPadding},
        {"FrameReachingPastTagEnd",
         Concat({reachingPastTag, Audio()}),
         {.title = u"Song"},
         kPadding},
        {"TagEndsAtEndOfFile",
         Id3v2Builder(4).Text("TIT2", 0, Chars("Song")).Build(),
         {.title = u"Song"},
         {"ID3v2 frame info error"}},
        {"ZeroFrameSize",
         Concat({Id3v2Builder(4)
                     .Text("TIT2", 0, Chars("Song"))
                     .FrameWithSizeBytes("TPE1", {0, 0, 0, 0}, {})
                     .Text("TALB", 0, Chars("Record"))
                     .Build(),
                 Audio()}),
         {.title = u"Song"},
         kPadding},
        {"HugeFrameSizeDoesNotWrap",
         Concat({Id3v2Builder(3)
                     .FrameWithSizeBytes("TIT2", {0xFF, 0xFF, 0xFF, 0xFF}, Text("Song"))
                     .Padding(32)
                     .Build(),
                 Audio()}),
         {},
         kPadding},
        {"TagHeaderIncomplete", Chars("ID3\x04"), {}, {"Read frame header error"}},
        {"FrameHeaderIncomplete",
         Concat({Id3v2Builder(4).DeclaredSize(100).Build(), Chars("TIT2")}),
         {},
         {"ID3v2 frame info error"}},
        // The frame's body is longer than the rest of the file: nothing is reserved for it.
        {"FrameLongerThanFile",
         Bytes(cutTitle.begin(), cutTitle.begin() + 10 + 10 + 20),
         {},
         {"ID3v2 frame data error"}},
        {"FrameBodyEndsAtEndOfFile",
         Bytes(cutTitle.begin(), cutTitle.begin() + 10 + 10 + static_cast<long>(titleBody.size())),
         {.title = u"A title that is cut off by the end of the file"},
         {"ID3v2 frame info error"}},
    };
}

INSTANTIATE_TEST_SUITE_P(Boundaries, ID3v2Reading, ::testing::ValuesIn(BoundaryCases()), CaseName);

// Header flags, the extended header, the footer, unsynchronisation and the
// frame format flags.
std::vector<TagCase> FlagCases() {
    // Expected wherever a flag has to leave the title unharmed. For extended headers that means
    // stepping over them by their size, which under the standard includes its own four bytes in
    // 2.4 and leaves them out in 2.3; a wrong step would miss the title frame. A size of 5000
    // exceeds the tag and one of 4 leaves no room for the fields, so reading ends there.
    const TagTexts song = {.title = u"Song"};
    // Text with FF bytes, and a size of 255 (its last size byte FF).
    const std::u16string withFF = u"\u00FF\u00FFy\u00FF";
    // The 254 characters and the encoding byte make 255, which 2.3 stores as 00 00 00 FF with a
    // zero flag byte after it. Unsynchronisation therefore puts an extra zero into the frame
    // header too, and undoing it in the body alone would shift what follows.
    const Bytes longBody = TextBody(0, Chars(std::string(254, '\xFF')));
    const TagTexts unsynchronisedTexts = {
        .title = withFF, .artist = std::u16string(254, u'\u00FF'), .album = u"Record"};
    // Takes the builder by value, so the caller sets version and flag while the frames stay the
    // same. The album comes last and completes the three fields, hence the empty logs.
    auto unsynchronisedFrames = [&](Id3v2Builder builder) {
        return builder.Text("TIT2", 1, Utf16(withFF, true, true))
            .Frame("TPE1", longBody)
            .Text("TALB", 0, Chars("Record"))
            .Build();
    };
    // The title's 3 bytes fit the tag, but not the 4 stored bytes they are read
    // from (a 0 follows the first FF).
    Bytes pastTag = Id3v2Builder(3).Unsynchronised().Text("TIT2", 0, Chars("\xFF\xFF")).Build();
    // A frame header takes 10 bytes, so the decoded title would end at 13 but its stored form at
    // 14. The limit has to be checked against stored bytes, otherwise the read would run past the
    // tag.
    pastTag[9] -= 2;
    // Frame flag values depend on the version: 0x0040 announces a group byte in 2.4 but encryption
    // in 2.3, where grouping is 0x0020. A group byte and a four-byte data length come before the
    // text and must be skipped. Compressed or encrypted frames are passed over, leaving the field
    // open. The two short TOPE cases differ in that: with 1 byte the four-byte length does not
    // fit, so "A Ha" becomes the artist; with exactly 4 bytes the text is empty, which counts as a
    // failed string, and the artist is taken.
    return {
        {"ExtendedHeaderV24",
         Concat(
             {Id3v2Builder(4).ExtendedHeader(12).Text("TIT2", 0, Chars("Song")).Padding(8).Build(),
              Audio()}),
         song, kPadding},
        {"ExtendedHeaderV23",
         Concat(
             {Id3v2Builder(3).ExtendedHeader(10).Text("TIT2", 0, Chars("Song")).Padding(8).Build(),
              Audio()}),
         song, kPadding},
        {"ExtendedHeaderV23WithCrc",
         Concat(
             {Id3v2Builder(3).ExtendedHeader(14).Text("TIT2", 0, Chars("Song")).Padding(8).Build(),
              Audio()}),
         song, kPadding},
        {"ExtendedHeaderIncomplete",
         Concat({Id3v2Builder(4).HeaderFlags(0x40).DeclaredSize(100).Build(), {0, 0, 0}}),
         {},
         {"ID3v2 Extended Header error"}},
        {"ExtendedHeaderLongerThanTag",
         Concat({Id3v2Builder(4)
                     .RawExtendedHeader(Concat({SyncsafeBytes(5000), {1, 0}}))
                     .Text("TIT2", 0, Chars("Song"))
                     .Build(),
                 Audio()}),
         {},
         {"ID3v2 Extended Header error"}},
        {"ExtendedHeaderShorterThanItsFields",
         Concat({Id3v2Builder(4)
                     .RawExtendedHeader(Concat({SyncsafeBytes(4), {1, 0}}))
                     .Text("TIT2", 0, Chars("Song"))
                     .Build(),
                 Audio()}),
         {},
         {"ID3v2 Extended Header error"}},
        {"FooterIsNotAFrame",
         Concat({Id3v2Builder(4).Text("TIT2", 0, Chars("Song")).Footer().Build(), Audio()}), song,
         kPadding},
        {"ExperimentalAndUndefinedBitsIgnored",
         Concat(
             {Id3v2Builder(4).HeaderFlags(0x2F).Text("TIT2", 0, Chars("Song")).Padding(8).Build(),
              Audio()}),
         song, kPadding},
        {"UnsynchronisedV23Tag",
         Concat({unsynchronisedFrames(Id3v2Builder(3).Unsynchronised()), Audio()}),
         unsynchronisedTexts,
         {}},
        {"UnsynchronisedFrameReachingPastTagEnd", Concat({pastTag, Audio()}), {}, kPadding},
        {"UnsynchronisedV24Frames",
         Concat({unsynchronisedFrames(Id3v2Builder(4).Unsynchronised()), Audio()}),
         unsynchronisedTexts,
         {}},
        {"UnsynchronisedV24HeaderFlagOnly",
         Concat({Id3v2Builder(4)
                     .HeaderFlags(0x80)
                     .Frame("TIT2", Unsynchronise(TextBody(1, Utf16(withFF, true, true))))
                     .Padding(8)
                     .Build(),
                 Audio()}),
         {.title = withFF},
         kPadding},
        {"UnsynchronisedV24FrameFlagOnly",
         Concat({Id3v2Builder(4)
                     .Frame("TIT2", TextBody(1, Utf16(withFF, true, true)), 0x0002)
                     .Padding(8)
                     .Build(),
                 Audio()}),
         {.title = withFF},
         kPadding},
        {"UnsynchronisedAndDataLengthV24",
         Concat({Id3v2Builder(4)
                     .Frame("TIT2", TextBody(1, Utf16(withFF, false, true)), 0x0003)
                     .Padding(8)
                     .Build(),
                 Audio()}),
         {.title = withFF},
         kPadding},
        {"DataLengthIndicatorV24",
         Concat({Id3v2Builder(4).Frame("TPE1", Text("Lead"), 0x0001).Padding(8).Build(), Audio()}),
         {.artist = u"Lead"},
         kPadding},
        {"GroupIdAndDataLengthV24",
         Concat(
             {Id3v2Builder(4).Frame("TALB", Text("Record"), 0x0041).Padding(8).Build(), Audio()}),
         {.album = u"Record"},
         kPadding},
        {"GroupIdV23",
         Concat(
             {Id3v2Builder(3).Frame("TALB", Text("Record"), 0x0020).Padding(8).Build(), Audio()}),
         {.album = u"Record"},
         kPadding},
        // Compressed or encrypted text cannot be shown; a later frame may fill the field.
        {"CompressedV24LeavesFieldToLaterFrame",
         Concat({Id3v2Builder(4)
                     .Frame("TIT2", {0x78, 0x9C, 0x01, 0x02, 0x03}, 0x0009)
                     .Text("TIT2", 0, Chars("Song"))
                     .Padding(8)
                     .Build(),
                 Audio()}),
         song, kPadding},
        {"EncryptedV24LeavesFieldToLaterFrame",
         Concat({Id3v2Builder(4)
                     .Frame("TIT2", {0x11, 0x22, 0x33}, 0x0004)
                     .Text("TIT2", 0, Chars("Song"))
                     .Padding(8)
                     .Build(),
                 Audio()}),
         song, kPadding},
        {"CompressedV23LeavesFieldToLaterFrame",
         Concat({Id3v2Builder(3)
                     .Frame("TIT2", {0x78, 0x9C, 0x01, 0x02, 0x03}, 0x0080)
                     .Text("TIT2", 0, Chars("Song"))
                     .Padding(8)
                     .Build(),
                 Audio()}),
         song, kPadding},
        {"EncryptedV23LeavesFieldToLaterFrame",
         Concat({Id3v2Builder(3)
                     .Frame("TIT2", {0x11, 0x22, 0x33}, 0x0040)
                     .Text("TIT2", 0, Chars("Song"))
                     .Padding(8)
                     .Build(),
                 Audio()}),
         song, kPadding},
        // Announced data that the body cannot hold: the frame is broken, not empty.
        {"FrameShorterThanItsDataLengthLeavesField",
         Concat({Id3v2Builder(4)
                     .Raw(Concat({Chars("TOPE"), SyncsafeBytes(1), {0x00, 0x01}, {0x00}}))
                     .Text("TPE1", 0, Chars("A Ha"))
                     .Padding(8)
                     .Build(),
                 Audio()}),
         {.artist = u"A Ha"},
         kPadding},
        {"DataLengthAloneIsEmptyText",
         Concat({Id3v2Builder(4)
                     .Raw(Concat({Chars("TOPE"), SyncsafeBytes(4), {0x00, 0x01}, SyncsafeBytes(0)}))
                     .Text("TPE1", 0, Chars("A Ha"))
                     .Padding(8)
                     .Build(),
                 Audio()}),
         {},
         {"Input NULL string", "Exceed ID3 frame length"}},
        {"StatusFlagsIgnored",
         Concat({Id3v2Builder(4).Frame("TIT2", Text("Song"), 0x7000).Padding(8).Build(), Audio()}),
         song, kPadding},
    };
}

// In 2.4, either the header flag or the frame flag is enough to have a body decoded; the two
// FlagOnly cases cover one each.
INSTANTIATE_TEST_SUITE_P(Flags, ID3v2Reading, ::testing::ValuesIn(FlagCases()), CaseName);

// Version 2.2 tags have three-letter IDs and 6-byte frame headers.
std::vector<TagCase> Version22Cases() {
    // A 2.2 frame header is a three-letter ID and a three-byte size with no flags, so the frame
    // flag cases have no match here. In OtherFieldsAndOrder "Original" comes before "Lead" and
    // keeps the artist, TOT supplies the album, and the title comes last so that reading does not
    // stop early. CompressedTagIsNotRead holds a readable title frame and still expects no text:
    // the tag is refused as a whole, from its header bit.
    return {
        {"TitleArtistAlbum",
         Concat({Id3v2Builder(2)
                     .Text("TT2", 0, Chars("Song"))
                     .Text("TP1", 1, Utf16(u"Lead", true, true))
                     .Text("TAL", 0, Chars("Record"))
                     .Build(),
                 Audio()}),
         {.title = u"Song", .artist = u"Lead", .album = u"Record"},
         {}},
        {"OtherFieldsAndOrder",
         Concat({Id3v2Builder(2)
                     .Text("TT3", 0, Chars("Live take"))
                     .Text("TCR", 0, Chars("2004 Label"))
                     .Text("TOA", 0, Chars("Original"))
                     .Text("TP1", 0, Chars("Lead"))
                     .Text("TOT", 0, Chars("First pressing"))
                     .Text("TT2", 0, Chars("Song"))
                     .Build(),
                 Audio()}),
         {.title = u"Song",
          .description = u"Live take",
          .artist = u"Original",
          .copyright = u"2004 Label",
          .album = u"First pressing"},
         {}},
        {"PaddingEndsTag",
         Concat({Id3v2Builder(2).Text("TT2", 0, Chars("Song")).Padding(20).Build(), Audio()}),
         {.title = u"Song"},
         kPadding},
        {"UnsynchronisedTag",
         Concat({Id3v2Builder(2)
                     .Unsynchronised()
                     .Text("TT2", 1, Utf16(u"\u00FF\u00FF", true, true))
                     .Padding(8)
                     .Build(),
                 Audio()}),
         {.title = u"\u00FF\u00FF"},
         kPadding},
        // The 2.2 header bit that later versions use for the extended header.
        {"CompressedTagIsNotRead",
         Concat({Id3v2Builder(2).HeaderFlags(0x40).Text("TT2", 0, Chars("Song")).Build(), Audio()}),
         {},
         {"ID3v2.2 compressed tag"}},
    };
}

INSTANTIATE_TEST_SUITE_P(Version22, ID3v2Reading, ::testing::ValuesIn(Version22Cases()), CaseName);

TEST(ID3v2Start, TagIsReadFromTheDataStart) {
    const Bytes junk(300, 0x00);
    // TagReading hands the start to the reader after opening it. The tag's end has to be counted
    // from there as well: measured from 0 it would lie before the first frame.
    TagReading reading(
        Concat({junk, Id3v2Builder(4).Text("TIT2", 0, Chars("Song")).Padding(8).Build(), Audio()}),
        static_cast<DWORD>(junk.size()));
    reading.ReadID3v2();
    EXPECT_EQ(reading.Texts(), TagTexts{.title = u"Song"});
    EXPECT_EQ(reading.Log(), kPadding);
}

// A crafted file that claims a frame of hundreds of megabytes gets no buffer.
TEST(ID3v2Start, FrameLargerThanFileReservesNothing) {
    // The sizes are chosen to pass the tag's limit: 0x0FFFFF00 is 255 below the declared
    // 0x0FFFFFFF, so the frame with its 10 header bytes fits. That leaves the real file length to
    // refuse it.
    const Bytes file =
        Concat({Id3v2Builder(3)
                    .DeclaredSize(0x0FFFFFFF)
                    .FrameWithSizeBytes("TIT2", {0x0F, 0xFF, 0xFF, 0x00}, Text("Song"))
                    .Build(),
                Bytes(15, 0)});
    // Tag header 10, frame header 10, body 5 and 15 trailing bytes: 20 are left for a frame
    // claiming 268,435,200.
    ASSERT_EQ(file.size(), 40u);
    TagReading reading(file);
    // Reset after the file is open, so the count covers the reading alone.
    pal::fault::Reset();
    reading.ReadID3v2();
    // Zero calls show that the length was checked before a buffer was requested; a failed request
    // would look the same in the texts.
    EXPECT_EQ(pal::fault::CallCount(pal::fault::Site::TaskMemAlloc), 0u);
    EXPECT_EQ(reading.Log(), Lines{"ID3v2 frame data error"});
    EXPECT_EQ(reading.Texts(), TagTexts{});
}

TEST(ID3v2Access, RefusedAccessEndsReadingWithTheGuardsMessage) {
    TagReading powerOff(Concat({Id3v2Builder(4).Text("TIT2", 0, Chars("Song")).Build(), Audio()}));
    powerOff.Reader().m_bPowerOn = 0;
    powerOff.ReadID3v2();
    // One line, where the ID3v1 reader adds its own after the guard's.
    EXPECT_EQ(powerOff.Log(), Lines{"Power Off!"});
    EXPECT_EQ(powerOff.Texts(), TagTexts{});

    LogCapture log;
    // Never opened, which TagReading cannot offer, so the log is captured separately and the texts
    // are taken with TextsOf.
    CMP3Reader closed;
    closed.ReadID3v2Tag();
    EXPECT_EQ(log.Lines(), Lines{"Null file pointer!"});
    EXPECT_EQ(TextsOf(closed), TagTexts{});
}

}  // namespace
