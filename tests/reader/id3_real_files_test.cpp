// Tags written by real taggers: the project's fixtures, loaded whole and
// checked against the taggers' own listings, and the third-party corpus, whose
// expected texts come from independent tools (mutagen's mid3v2, eyeD3, ffprobe).
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "id3_tag_reading.h"
#include "test_data.h"

namespace {

using namespace tavik::test;

// The text a listing gives for a key: eyeD3 writes "title: text", with a
// comment on the line after "Comment: ..."; mid3v2 writes "TIT2=text".
std::u16string Listed(const std::string& listing, const std::string& key) {
    std::ifstream in(listing);
    // Throwing makes a missing listing fail the test; returning an empty string would make it look
    // like a real expected text.
    if (!in) throw std::runtime_error("no listing " + listing);
    std::string line;
    while (std::getline(in, line)) {
        // A comment has its text on the next line, so this case comes before the prefixes: a match
        // on "Comment: " would return the rest of the heading line.
        if (key == "Comment" && line.rfind("Comment:", 0) == 0) {
            std::getline(in, line);
            return ToUtf16(line);
        }
        // rfind with position 0 tests the start of the line alone, so a key further along does not
        // match. The first matching line wins.
        for (const std::string& prefix : {key + ": ", key + "="}) {
            if (line.rfind(prefix, 0) == 0) return ToUtf16(line.substr(prefix.size()));
        }
    }
    throw std::runtime_error("no " + key + " in " + listing);
}

std::string TestName(std::string file) {
    // GoogleTest takes letters, digits and underscores in parameter names, so eyed3-v11.mp3
    // becomes eyed3_v11_mp3. Two files that differ just in punctuation would get the same name,
    // which it rejects. The cast is needed because isalnum is undefined for negative char values.
    for (char& c : file)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return file;
}

struct Source {
    const char* listing =
        nullptr;  // suffix of the listing beside the fixture; null: field stays empty
    const char* key = nullptr;
};

// Members left out of a row keep a null listing, and so claim that the reader gives no text for
// that field.
struct Fixture {
    const char* file;
    Source title, description, artist, copyright, baseURL, album;
};

void PrintTo(const Fixture& fixture, std::ostream* out) {
    *out << fixture.file;
}

const std::string kFixtures = tavik::test::TestData("tags/");

std::optional<std::u16string> Expected(const Fixture& fixture, const Source& source) {
    // No value means that the reader holds no text, which is not the same as an empty text.
    if (!source.listing) return std::nullopt;
    // The suffix goes behind the whole file name: the ID3v1 listing of eyed3-v11.mp3 is
    // eyed3-v11.mp3.eyeD3-v1.txt.
    return Listed(kFixtures + fixture.file + source.listing, source.key);
}

class TaggerFixture : public ::testing::TestWithParam<Fixture> {};

TEST_P(TaggerFixture, LoadGivesTheTaggersTexts) {
    const Fixture& f = GetParam();
    // TagTexts is filled by position, so this order must stay in step with its members. The
    // listings are read here in the test body, so a missing one fails its own test and not the
    // start of the program.
    const TagTexts expected = {Expected(f, f.title),   Expected(f, f.description),
                               Expected(f, f.artist),  Expected(f, f.copyright),
                               Expected(f, f.baseURL), Expected(f, f.album)};
    CMP3Reader reader;
    // The temporary wide path lives until the end of the full expression, so its c_str() stays
    // valid during the load.
    ASSERT_EQ(reader.LoadFile(AsWide<WCHAR>(ToUtf16(kFixtures + f.file)).c_str()), 1);
    EXPECT_EQ(TextsOf(reader), expected);
}

constexpr Source kEyeD3Title = {".eyeD3.txt", "title"};
constexpr Source kEyeD3Artist = {".eyeD3.txt", "artist"};
constexpr Source kEyeD3Album = {".eyeD3.txt", "album"};

// As a plain number 336 is 0x150; with seven bits per byte the same bytes would give 1 * 128 + 80
// = 208 and put the next frame in the wrong place. That row also leaves out the description, so
// the file's comment must not appear there.
INSTANTIATE_TEST_SUITE_P(
    Taggers, TaggerFixture,
    ::testing::Values(
        // A 336-byte comment in front of the title: version 2.3 sizes are plain numbers.
        Fixture{.file = "eyed3-v23-utf16-long-comment.mp3",
                .title = kEyeD3Title,
                .artist = kEyeD3Artist,
                .album = kEyeD3Album},
        Fixture{.file = "eyed3-v24-utf16be.mp3",
                .title = kEyeD3Title,
                .artist = kEyeD3Artist,
                .album = kEyeD3Album},
        Fixture{.file = "mid3v2-v24-utf8-fields.mp3",
                .title = {".mid3v2.txt", "TIT2"},
                .description = {".mid3v2.txt", "TIT3"},
                .artist = {".mid3v2.txt", "TPE1"},
                .copyright = {".mid3v2.txt", "TCOP"}},
        Fixture{.file = "eyed3-v11.mp3",
                .title = {".eyeD3-v1.txt", "title"},
                .description = {".eyeD3-v1.txt", "Comment"},
                .artist = {".eyeD3-v1.txt", "artist"},
                .album = {".eyeD3-v1.txt", "album"}},
        // The ID3v2 title wins; the rest comes from the ID3v1 tag.
        Fixture{.file = "eyed3-v24-title-and-v1.mp3",
                .title = kEyeD3Title,
                .description = {".eyeD3-v1.txt", "Comment"},
                .artist = {".eyeD3-v1.txt", "artist"},
                .album = {".eyeD3-v1.txt", "album"}}),
    [](const auto& info) { return TestName(info.param.file); });

// Third-party files, tags at the start of the file. Where the reader's rules
// part from the tools, the row says why.
struct CorpusFile {
    const char* file;
    TagTexts texts;
    // Shown with a failure, to tell a known difference from the tools from a new one.
    const char* why = "";
};

void PrintTo(const CorpusFile& c, std::ostream* out) {
    *out << c.file;
}

// Each unit's bytes swapped: UTF-16 without a mark is read big-endian.
std::u16string Swapped(const std::u16string& text) {
    // The letter T, 0x0054, becomes 0x5400. The shifts work on int, so the cast is what cuts the
    // result back to 16 bits.
    std::u16string out;
    for (char16_t unit : text) out += static_cast<char16_t>((unit >> 8) | (unit << 8));
    return out;
}

std::vector<CorpusFile> CorpusFiles() {
    // The expected artist is the text of TOPE: the frame that stands first fills the field, and
    // the later TPE1 does not replace it.
    const TagTexts mp3agic = {.title = u"TITLE1234567890123456789012345",
                              .artist = u"ORIGARTIST234567890123456789012",
                              .copyright = u"COPYRIGHT2345678901234567890123",
                              .album = u"ALBUM1234567890123456789012345"};
    const char* mp3agicWhy = "TOPE and TCOP stand before TPE1 and TALB (ffprobe lists them)";
    // An empty literal expects a field that is present but empty, a member left out expects no
    // text, and {} expects none in any field. Spaces count: the title from the apev2 file keeps
    // the three at its end.
    return {
        {"mp3agic-v1andv23tags.mp3", mp3agic, mp3agicWhy},
        {"mp3agic-incompletempegframe.mp3", mp3agic, mp3agicWhy},
        {"mp3agic-v1tagwithnotrack.mp3",
         {.title = u"TITLE1234567890123456789012345",
          .description = u"COMMENT123456789012345678901",
          .artist = u"ARTIST123456789012345678901234",
          .album = u"ALBUM1234567890123456789012345"}},
        {"musicmetadata-id3-multi-02.mp3",
         {.title = u"Rain", .artist = u"이소라", .album = u"My One and Only Love"}},
        {"musicmetadata-id3v2-xheader.mp3", {.title = u"title"}},
        {"musicmetadata-issue-979.mp3",
         {.title = u"Minnie & Me", .artist = u"Alexander Hacke", .album = u"Sanctuary"}},
        {"musicmetadata-pr-544-id3v24.mp3",
         {.title = u"",
          .description = u"Short Description",
          .artist = u"",
          .copyright = u"Copyright",
          .album = u"Original Album"},
         "title and artist are the ID3v1 tag's empty fields"},
        {"mutagen-apev2-lyricsv2.mp3", {.title = u"A song   ", .artist = u"Auth"}},
        {"mutagen-too-short.mp3",
         {.title = u"Track 10", .artist = u"Hieroglyph", .album = u"Hieroglyph"}},
        {"taglib-compressed_id3_frame.mp3",
         {.title = u"Braveheart Theme (Techno remix", .artist = u"Moby", .album = u"<Undefined>"}},
        {"taglib-itunes10.mp3",
         {.title = u"iTunes10MP3", .artist = u"Artist", .album = u"Album"},
         "TT3 stands behind title, artist and album, where reading stops"},
        {"taglibsharp-sample_v2_3_ext_header.mp3",
         {.title = u"Title v2", .artist = u"Interpret v2", .album = u"Album v2"}},
        {"taglibsharp-sample_v2_4_unsynch.mp3",
         {.title = u"MP3 title unicode (ኢትዮጵያ)",
          .artist = u"MP3 artist unicode (ኃይሌ ገብረሥላሴ)",
          .album = u"MP3 album"}},
        {"tinytag-id3_comment_utf_16_double_bom.mp3",
         {.title = u"The Embrace (Romano Alfieri Remix)",
          .artist = u"Johannes Heil & D.Diggler",
          .album = u"The Embrace"}},
        {"tinytag-utf16be.mp3",
         {.title = u"52-girls", .artist = u"The B52s", .album = u"party mix"}},
        {"tinytag-mpeg1_id3v2_mp2.mp3", {.title = u"some title"}},
        {"taglib-unsynch.id3",
         {.title = u"My babe just cares for me", .artist = u"Nina Simone", .album = u"100% Jazz"}},
        {"taglib-unsynch24.id3", {.title = u"Hi"}},
        {"taglib-broken-tenc.id3",
         {.title = u"Take On Me", .artist = u"A Ha", .album = u"1985"},
         "TOPE and TCOP announce a data length their 1-byte bodies cannot hold"},
        {"tinytag-utf16_no_bom.mp3",
         {.title = u"no bom test \u00EB"},
         "TPE1 holds an odd number of UTF-16 bytes, which gives no text"},
        {"tinytag-cut_off_titles.mp3",
         {.title = Swapped(u"Tony Hawk VS Wayne Gretzky"),
          .artist = Swapped(u"Epic Rap Battles Of History"),
          .album = Swapped(u"ERB")},
         "little-endian UTF-16 without a mark is read big-endian"},
        {"tinytag-UTF16.mp3",
         {},
         "each UTF-16 text ends in a single 0 byte: odd sizes give no text"},
        {"tinytag-empty_frame.mp3", {}, "a frame of size 0 ends the tag"},
        {"tinytag-id3_broken_frame_size.mp3", {}, "the title frame reaches past the tag's end"},
        {"taglib-id3v2-invalid-version.mp3", {}, "no frame of the bogus version 255 tag fits"},
    };
}

class CorpusTags : public ::testing::TestWithParam<CorpusFile> {};

TEST_P(CorpusTags, ReadAsTheToolsListThem) {
    // The qualified name is needed: inside this unnamed namespace, plain CorpusFile means the
    // struct above, not the helper that gives the path.
    const std::string path = tavik::test::CorpusFile(GetParam().file);
    // A missing corpus file skips its test, while a missing fixture listing fails one.
    if (!std::filesystem::exists(path)) GTEST_SKIP() << "corpus file absent: " << path;
    SCOPED_TRACE(GetParam().why);
    TagReading reading(path);
    reading.ReadBoth();
    // The whole set is compared, so a text in a field that the row leaves out fails just like a
    // wrong text.
    EXPECT_EQ(reading.Texts(), GetParam().texts);
}

// ValuesIn copies the rows, so the temporary vector need not outlive this statement.
INSTANTIATE_TEST_SUITE_P(Corpus, CorpusTags, ::testing::ValuesIn(CorpusFiles()),
                         [](const auto& info) { return TestName(info.param.file); });

}  // namespace
