// Tag text conversion: every ID3 text encoding, the ID3v1 form, and the log
// trail of each failure.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "id3_string.h"
#include "log_capture.h"
#include "pal/fault.h"
#include "tag_builder.h"

// Reads the length and encoding members for the checks below. It stands outside the unnamed
// namespace because a type in there is local to this file, and a friend declaration in a header
// could not name it.
struct ID3StringInternals {
    static LONG Length(const CID3String& text) { return text.m_nLength; }
    static LONG Encoding(const CID3String& text) { return text.m_nEncoding; }
};

namespace {

using tavik::test::Bytes;
using tavik::test::LogCapture;
using tavik::test::ToUtf8;
using Lines = std::vector<std::string>;

std::optional<std::u16string> TextOf(const CID3String& text) {
    // Keeps a null text apart from an empty one: a failed UTF-16 conversion gives null, a
    // byte-order mark alone gives an empty text.
    if (!text.GetText()) return std::nullopt;
    return tavik::test::AsUtf16(text.GetText());
}

// The length counts UTF-16 units, so a surrogate pair is 2, and it can exceed the visible text.
// The encoding is the one kept by the string: 4 when the body declares 1 but has no mark.
struct Conversion {
    const char* name;
    Bytes body;  // a frame body: the encoding byte, then the text
    std::optional<std::u16string> text;
    LONG length;
    LONG encoding;
    Lines log;
};

void PrintTo(const Conversion& conversion, std::ostream* out) {
    *out << conversion.name;
}

// The trail runs from the inside out: the converter's line, then Assign's, then the constructor's.
// A direct call of Assign therefore logs just the first two. These lists must be defined before
// the table, which copies them as it is initialized.
const Lines kBomFailure = {"String is less than 2 bytes or ODD number bytes", "Init Assign Fail!",
                           "Init CID3String Fail!"};
const Lines kOddFailure = {"ODD number bytes", "Init Assign Fail!", "Init CID3String Fail!"};

// In the surrogate row, 3C D8 B5 DF is 0xD83C 0xDFB5, which is U+1F3B5. The UTF-16 converters stop
// at a zero unit, so A, 0, B gives length 1; the UTF-8 and ANSI ones convert and count what lies
// behind a zero byte, so a, 0, b gives length 3 although the text reads as "a".
const Conversion kConversions[] = {
    // UTF-16 with a byte-order mark, either order.
    {"BomLittleEndian", {1, 0xFF, 0xFE, 0x41, 0, 0x42, 0, 0, 0}, u"AB", 2, 1, {}},
    {"BomBigEndian", {1, 0xFE, 0xFF, 0, 0x41, 0, 0x42}, u"AB", 2, 1, {}},
    {"BomSurrogatePair", {1, 0xFF, 0xFE, 0x3C, 0xD8, 0xB5, 0xDF}, u"\U0001F3B5", 2, 1, {}},
    {"BomAloneIsEmptyText", {1, 0xFF, 0xFE}, u"", 0, 1, {}},
    {"BomStopsAtTerminator", {1, 0xFF, 0xFE, 0x41, 0, 0, 0, 0x42, 0}, u"A", 1, 1, {}},
    {"BomOddTextSize", {1, 0xFF, 0xFE, 0x41}, std::nullopt, 0, 1, kBomFailure},
    // UTF-16 declared with a mark but written without one is read big-endian.
    {"NoBomReadBigEndian", {1, 0, 0x41, 0, 0x42}, u"AB", 2, 4, {}},
    {"NoBomLittleEndianDataReadBigEndian", {1, 0x41, 0, 0x42, 0}, u"\u4100\u4200", 2, 4, {}},
    {"NoBomOddSize", {1, 0, 0x41, 0}, std::nullopt, 0, 4, kOddFailure},
    // UTF-16BE.
    {"BigEndian", {2, 0x00, 0xE9, 0x20, 0xAC}, u"\u00E9\u20AC", 2, 2, {}},
    {"BigEndianStopsAtTerminator", {2, 0, 0x41, 0, 0, 0, 0x42}, u"A", 1, 2, {}},
    {"BigEndianOddSize", {2, 0, 0x41, 0x42}, std::nullopt, 0, 2, kOddFailure},
    // UTF-8, invalid bytes replaced.
    {"Utf8",
     {3, 'G', 'r', 0xC3, 0xBC, 0xC3, 0x9F, 'e', ' ', 0xE2, 0x82, 0xAC},
     u"Grüße €",
     7,
     3,
     {}},
    {"Utf8FourByteSequence", {3, 0xF0, 0x9F, 0x8E, 0xB5}, u"\U0001F3B5", 2, 3, {}},
    {"Utf8InvalidLeadByte", {3, 'A', 0xFF, 'B'}, u"A\uFFFDB", 3, 3, {}},
    {"Utf8StrayContinuationByte", {3, 'A', 0x80, 'B'}, u"A\uFFFDB", 3, 3, {}},
    {"Utf8NulConvertedAndCounted", {3, 'a', 0, 'b'}, u"a", 3, 3, {}},
    // Windows-1252 stands in for the ANSI code page.
    {"AnsiAscii", {0, 'T', 'i', 't', 'l', 'e', ' '}, u"Title ", 6, 0, {}},
    {"AnsiUpperHalf",
     {0, 0x80, 0x8A, 0x99, 0x9F, 0xA0, 0xC4, 0xE9, 0xFF},
     u"\u20AC\u0160\u2122\u0178\u00A0\u00C4\u00E9\u00FF",
     8,
     0,
     {}},
    {"AnsiNulConvertedAndCounted", {0, 'T', 'e', 's', 't', 0, 'x'}, u"Test", 6, 0, {}},
    // Bodies with no text.
    {"EncodingByteOnly", {0}, std::nullopt, 0, 0, {"Input NULL string"}},
    {"UnknownEncoding", {5, 'a', 'b', 'c'}, std::nullopt, 0, 0, {"Init CID3String Fail!"}},
};

class FrameBodyConversion : public ::testing::TestWithParam<Conversion> {};

TEST_P(FrameBodyConversion, GivesTextLengthEncodingAndLog) {
    const Conversion& c = GetParam();
    LogCapture log;
    const CID3String text(c.body.data(), static_cast<LONG>(c.body.size()));
    EXPECT_EQ(TextOf(text), c.text);
    EXPECT_EQ(ID3StringInternals::Length(text), c.length);
    EXPECT_EQ(ID3StringInternals::Encoding(text), c.encoding);
    EXPECT_EQ(log.Lines(), c.log);
}

INSTANTIATE_TEST_SUITE_P(AllEncodings, FrameBodyConversion, ::testing::ValuesIn(kConversions),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FrameBody, NullOrEmptyBodyLogsAndHoldsNoText) {
    const BYTE bytes[] = {0, 'a'};
    // Either a null pointer or a size below 1 is enough to refuse the body. The size is signed, so
    // -1 has to be caught before it can serve as a byte count.
    const struct {
        const BYTE* body;
        LONG size;
    } cases[] = {{nullptr, 4}, {bytes, 0}, {bytes, -1}};
    for (const auto& c : cases) {
        LogCapture log;
        const CID3String text(c.body, c.size);
        EXPECT_EQ(text.GetText(), nullptr);
        EXPECT_EQ(log.Lines(), Lines{"Input NULL string"});
    }
}

TEST(FrameBody, DefaultStringHoldsNoText) {
    const CID3String text;
    EXPECT_EQ(text.GetText(), nullptr);
    EXPECT_EQ(ID3StringInternals::Length(text), 0);
    // An unset string has encoding 0, the same as ANSI text, so a null GetText is what marks it as
    // empty.
    EXPECT_EQ(ID3StringInternals::Encoding(text), 0);
}

TEST(Assign, ResultAndLogPerCase) {
    const BYTE one[] = {0x41};
    // Missing data counts as success: the result is 1, with no text, and the encoding stays 0 even
    // if 1 was passed. A single byte cannot hold a mark, so it becomes encoding 4 and then fails
    // as odd. Passing 4 directly is refused like 255, without a log line: it is a result, not an
    // accepted input.
    const struct {
        const char* name;
        unsigned encoding;
        const BYTE* data;
        LONG size;
        LONG result;
        LONG encodingAfter;
        Lines log;
    } cases[] = {
        {"NullData", 0, nullptr, 3, 1, 0, {"Input NULL string"}},
        {"ZeroSize", 1, one, 0, 1, 0, {"Input NULL string"}},
        {"SingleUtf16ByteIsUnmarkedAndOdd",
         1,
         one,
         1,
         0,
         4,
         {"ODD number bytes", "Init Assign Fail!"}},
        {"EncodingFour", 4, one, 1, 0, 0, {}},
        {"EncodingTwoHundredFiftyFive", 255, one, 1, 0, 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        CID3String text;
        EXPECT_EQ(text.Assign(c.encoding, c.data, c.size), c.result);
        EXPECT_EQ(text.GetText(), nullptr);
        EXPECT_EQ(ID3StringInternals::Encoding(text), c.encodingAfter);
        EXPECT_EQ(log.Lines(), c.log);
    }
}

// ID3v1 fields are 30 bytes converted whole: padding is kept, the text ends at its first NUL.
TEST(Assign, FixedWidthFieldIsConvertedWhole) {
    // The length stays 30 even where the text is "Song", since the zeros are converted too. In the
    // last row 4 + 24 + 2 bytes put 0x0C in the final byte, where the terminator hides it; its
    // string needs an explicit size because the literal begins with a zero byte.
    const struct {
        const char* name;
        std::string field;
        std::u16string text;
    } cases[] = {
        {"Spaces", std::string(30, ' '), std::u16string(30, u' ')},
        {"LettersThenNuls", std::string("Song") + std::string(26, '\0'), u"Song"},
        {"AllNuls", std::string(30, '\0'), u""},
        {"TrackBehindTerminator",
         std::string("Note") + std::string(24, '\0') + std::string("\0\x0C", 2), u"Note"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Assign is told 30 below whatever the row holds, so a shorter field would be read past
        // its end.
        ASSERT_EQ(c.field.size(), 30u);
        LogCapture log;
        CID3String text;
        const Bytes field = tavik::test::Chars(c.field);
        EXPECT_EQ(text.Assign(0, field.data(), 30), 1);
        EXPECT_EQ(TextOf(text), c.text);
        EXPECT_EQ(ID3StringInternals::Length(text), 30);
        EXPECT_TRUE(log.Lines().empty());
    }
}

class TextBufferFailure : public ::testing::TestWithParam<Conversion> {
  protected:
    // Runs after a failed test too, so an armed fault cannot reach the next one.
    void TearDown() override { pal::fault::Reset(); }
};

// Whatever the converter, a failed text buffer leaves no text and the same trail.
TEST_P(TextBufferFailure, LogsAndHoldsNoText) {
    const Conversion& c = GetParam();
    // The counter has to be cleared before the fault is armed, so that 1 means the first
    // allocation made by the constructor.
    pal::fault::Reset();
    pal::fault::FailNth(pal::fault::Site::TaskMemAlloc, 1);
    LogCapture log;
    const CID3String text(c.body.data(), static_cast<LONG>(c.body.size()));
    // Exactly one call shows that the converter reached the failing allocation and did not try
    // again.
    EXPECT_EQ(pal::fault::CallCount(pal::fault::Site::TaskMemAlloc), 1u);
    EXPECT_EQ(text.GetText(), nullptr);
    EXPECT_EQ(ID3StringInternals::Encoding(text), c.encoding);
    EXPECT_EQ(log.Lines(),
              (Lines{"Memory not enough!", "Init Assign Fail!", "Init CID3String Fail!"}));
}

// The test above uses just the name, body and encoding of these rows; their text, length and log
// are not compared.
const Conversion kOneOfEachConverter[] = {
    {"Ansi", {0, 'a'}, std::nullopt, 0, 0, {}},
    {"Utf16Bom", {1, 0xFF, 0xFE, 'a', 0}, std::nullopt, 0, 1, {}},
    {"Utf16BigEndian", {2, 0, 'a'}, std::nullopt, 0, 2, {}},
    {"Utf8", {3, 'a'}, std::nullopt, 0, 3, {}},
    {"Utf16NoBom", {1, 0, 'a'}, std::nullopt, 0, 4, {}},
};

INSTANTIATE_TEST_SUITE_P(EachConverter, TextBufferFailure, ::testing::ValuesIn(kOneOfEachConverter),
                         [](const auto& info) { return std::string(info.param.name); });

// The platform's conversion fails, at the size query or at the conversion
// itself: the multi-byte converters keep an empty text.
TEST(ConversionFailure, LeavesAnEmptyTextAndTheTrail) {
    using pal::fault::Site;
    const struct {
        const char* name;
        Bytes body;
        unsigned failingCall;  // 1 the size query, 2 the conversion
        LONG encoding;
    } cases[] = {
        {"AnsiSizeQuery", {0, 'a', 'b'}, 1, 0},
        {"AnsiConversion", {0, 'a', 'b'}, 2, 0},
        {"Utf8SizeQuery", {3, 0xC3, 0xBC}, 1, 3},
        {"Utf8Conversion", {3, 0xC3, 0xBC}, 2, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a cleared counter, so failingCall counts the calls of this case
        // alone.
        pal::fault::Reset();
        pal::fault::FailNth(Site::CodePageConversion, c.failingCall);
        LogCapture log;
        const CID3String text(c.body.data(), static_cast<LONG>(c.body.size()));
        if (pal::fault::CallCount(Site::CodePageConversion) == 0) {
            // The skip returns from the test at once, so the fault has to be cleared here; the
            // reset behind the loop would not run.
            pal::fault::Reset();
            GTEST_SKIP() << "the conversion is not a fault site on this platform";
        }
        // Unlike a failed buffer, a failed conversion leaves an empty text and not null, though
        // the last two log lines are the same.
        EXPECT_EQ(TextOf(text), std::optional<std::u16string>(u""));
        EXPECT_EQ(ID3StringInternals::Length(text), 0);
        EXPECT_EQ(ID3StringInternals::Encoding(text), c.encoding);
        EXPECT_EQ(log.Lines(),
                  (Lines{"String conversion Fail!", "Init Assign Fail!", "Init CID3String Fail!"}));
    }
    pal::fault::Reset();
}

}  // namespace
