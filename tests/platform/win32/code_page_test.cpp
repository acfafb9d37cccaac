/*
 * Runs MultiByteToWideChar and WideCharToMultiByte through literal cases, table cases and real
 * files, and compares results, return values and last errors with fixed expectations. ToWide and
 * ToNarrow size and fill a string for the tests that care about the text; the tests of buffers,
 * flags and errors call the system functions directly. Both helpers return an empty string when
 * the size query yields 0, so a refused conversion shows up as missing text. Tests that read
 * GetLastError clear it first, because an error left by an earlier call could otherwise match. The
 * fault test changes state shared with the rest of the process and resets it before and after use.
 */
#include <gtest/gtest.h>

#include <iconv.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <widetext.h>
#include <windows.h>

#include "log_capture.h"
#include "pal/fault.h"
#include "test_data.h"

namespace {

using tavik::test::ToUtf8;

// Converts with a size query first, as the system does.
std::u16string ToWide(UINT codePage, DWORD flags, const std::string& bytes) {
    // The explicit byte count keeps embedded NULs and leaves the terminator out of the result. An
    // empty string passes a count of 0, which the function refuses, so it comes back empty like
    // any other failure.
    const int size = MultiByteToWideChar(codePage, flags, bytes.data(),
                                         static_cast<int>(bytes.size()), nullptr, 0);
    std::u16string text(static_cast<std::size_t>(size), u'\0');
    if (size > 0) {
        // The filling call must return exactly what the query promised; a smaller count would
        // leave NUL units at the end of the text.
        EXPECT_EQ(MultiByteToWideChar(codePage, flags, bytes.data(), static_cast<int>(bytes.size()),
                                      text.data(), size),
                  size);
    }
    return text;
}

// Mirrors ToWide with the code page fixed to UTF-8. The last two arguments stay null because UTF-8
// refuses a used-default pointer, as the encoding test checks.
std::string ToNarrow(DWORD flags, const std::u16string& text) {
    const int size = WideCharToMultiByte(CP_UTF8, flags, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<std::size_t>(size), '\0');
    if (size > 0) {
        EXPECT_EQ(WideCharToMultiByte(CP_UTF8, flags, text.data(), static_cast<int>(text.size()),
                                      bytes.data(), size, nullptr, nullptr),
                  size);
    }
    return bytes;
}

// glibc's own Windows-1252 table, an independent reference; it leaves the
// five undefined bytes unmapped.
bool IconvWindows1252(unsigned char byte, char16_t& out) {
    // The byte order is named in the encoding, so iconv writes no byte order mark ahead of the
    // character. A new descriptor for each byte means a failed conversion leaves no state behind
    // for the next one.
    iconv_t cd = iconv_open("UTF-16LE", "WINDOWS-1252");
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    char in = static_cast<char>(byte);
    unsigned char units[4] = {};
    char* inPtr = &in;
    char* outPtr = reinterpret_cast<char*>(units);
    std::size_t inLeft = 1;
    std::size_t outLeft = sizeof(units);
    // One UTF-16 unit uses two of the four output bytes, so exactly two must remain. 'A' gives the
    // bytes 41 00 and leaves 2.
    const bool ok = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) != static_cast<std::size_t>(-1) &&
                    outLeft == 2;
    iconv_close(cd);
    // Puts the unit together from its low byte and high byte, whatever the byte order of the host.
    // A failed conversion also gets here, so the value counts only when the function returns true.
    out = static_cast<char16_t>(units[0] | (units[1] << 8));
    return ok;
}

TEST(AnsiCodePage, IsWindows1252WithC1ForTheUndefinedBytes) {
    char16_t probe;
    // Without this probe, a missing table would make each lookup fail and send all bytes down the
    // branch meant for the undefined ones.
    if (!IconvWindows1252('A', probe)) GTEST_SKIP() << "iconv has no WINDOWS-1252";
    for (int b = 1; b < 256; ++b) {
        const std::string byte(1, static_cast<char>(b));
        const std::u16string wide = ToWide(CP_ACP, MB_PRECOMPOSED, byte);
        ASSERT_EQ(wide.size(), 1u) << "byte " << b;
        char16_t expected;
        if (!IconvWindows1252(static_cast<unsigned char>(b), expected)) {
            expected = static_cast<char16_t>(b);  // 0x81 0x8D 0x8F 0x90 0x9D, as Windows maps them
            // Keeps the fallback from hiding a gap in the reference: a failed lookup of 0x41 would
            // otherwise expect U+0041 and pass unnoticed.
            EXPECT_TRUE(b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D) << b;
        }
        EXPECT_EQ(static_cast<int>(wide[0]), static_cast<int>(expected)) << "byte " << b;
    }
}

TEST(AnsiCodePage, UndefinedBytesAreNotErrors) {
    const std::string undefined = "\x81\x8D\x8F\x90\x9D";
    // With MB_ERR_INVALID_CHARS a byte counted as invalid would fail the whole call and ToWide
    // would return an empty string, so getting all five units back proves the bytes are accepted.
    EXPECT_EQ(ToWide(CP_ACP, MB_PRECOMPOSED | MB_ERR_INVALID_CHARS, undefined),
              u"\u0081\u008D\u008F\u0090\u009D");
}

// One input with its lenient result and its strict verdict. The texts are string objects, not
// pointers, so that the EmbeddedNul case keeps its full length of three. The name becomes part of
// the test name, so it must be unique and made of letters and digits.
struct Utf8Case {
    const char* name;
    std::string bytes;
    std::u16string expected;  // without MB_ERR_INVALID_CHARS
    // True when the strict call must succeed too, with as many units as the lenient text; false
    // when it must return 0.
    bool valid;
};

// GoogleTest finds this overload through the argument's namespace and prints the short name in
// place of the raw bytes of the struct.
void PrintTo(const Utf8Case& c, std::ostream* os) {
    *os << c.name;
}

class Utf8Decoding : public testing::TestWithParam<Utf8Case> {};

// Decodes each case leniently and compares the text, then decodes it again with
// MB_ERR_INVALID_CHARS, where one ill-formed sequence must fail the whole call.
TEST_P(Utf8Decoding, ReplacesEachIllFormedSubsequence) {
    const Utf8Case& c = GetParam();
    EXPECT_EQ(ToUtf8(ToWide(CP_UTF8, 0, c.bytes)), ToUtf8(c.expected));
    const std::u16string wide = ToWide(CP_UTF8, 0, c.bytes);
    // Must stop the test on a mismatch, since the loop below indexes both strings with the same
    // counter.
    ASSERT_EQ(wide.size(), c.expected.size());
    for (std::size_t i = 0; i < wide.size(); ++i)
        EXPECT_EQ(static_cast<int>(wide[i]), static_cast<int>(c.expected[i])) << "unit " << i;

    // Large enough for the whole table, whose longest expected text has ten units, so a strict
    // failure cannot come from lack of space.
    WCHAR buffer[64];
    SetLastError(0);
    const int strict = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, c.bytes.data(),
                                           static_cast<int>(c.bytes.size()), buffer, 64);
    if (c.valid) {
        EXPECT_EQ(strict, static_cast<int>(c.expected.size()));
    } else {
        EXPECT_EQ(strict, 0);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION));
    }
}

// A cut-off but so far valid sequence becomes one U+FFFD, while bytes that cannot start or
// continue a sequence get one each. So E2 82 gives one, but E0 80 AF gives three, because 80 may
// not follow E0. In StandardExample, F1 80 80, E1 80 and C2 give one each before the b. Literals
// are split after some hex escapes because an escape swallows all hex digits that follow: "\x9F"
// joined to "e" would read as \x9Fe.
INSTANTIATE_TEST_SUITE_P(
    Utf8, Utf8Decoding,
    testing::Values(
        Utf8Case{"Ascii", "AudioOut", u"AudioOut", true},
        Utf8Case{"TwoByte",
                 "Gr\xC3\xBC\xC3\x9F"
                 "e",
                 u"Grüße", true},
        Utf8Case{"ThreeByte", "\xE2\x82\xAC", u"\u20AC", true},
        Utf8Case{"HighestBmp", "\xEF\xBF\xBF", u"\uFFFF", true},
        Utf8Case{"FourByteIsSurrogatePair", "\xF0\x9F\x98\x80", u"\xD83D\xDE00", true},
        Utf8Case{"HighestCodePoint", "\xF4\x8F\xBF\xBF", u"\xDBFF\xDFFF", true},
        Utf8Case{"EmbeddedNul", std::string("a\0b", 3), std::u16string(u"a\0b", 3), true},
        // The example Windows documents: an invalid lead byte is not dropped.
        Utf8Case{"BadLeadThenText", "\xC0\x41\x42",
                 u"\uFFFD"
                 u"AB",
                 false},
        Utf8Case{"LoneContinuation", "\x80", u"\uFFFD", false},
        Utf8Case{"TruncatedAtEnd", "\xE2\x82", u"\uFFFD", false},
        Utf8Case{"TruncatedBeforeText",
                 "\xE2\x82"
                 "A",
                 u"\uFFFD"
                 u"A",
                 false},
        Utf8Case{"OverlongTwoByte", "\xC1\xBF", u"\uFFFD\uFFFD", false},
        Utf8Case{"OverlongThreeByte", "\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD", false},
        Utf8Case{"EncodedSurrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD", false},
        Utf8Case{"AboveUnicode", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD", false},
        Utf8Case{"FiveByteForm", "\xF8\x88\x80\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD", false},
        Utf8Case{"ByteFF", "\xFF", u"\uFFFD", false},
        // The Unicode Standard's example of maximal subparts (chapter 3, U+FFFD substitution).
        Utf8Case{"StandardExample", "\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64",
                 u"a\uFFFD\uFFFD\uFFFDb\uFFFDc\uFFFD\uFFFDd", false}),
    [](const testing::TestParamInfo<Utf8Case>& info) { return info.param.name; });

// One direct call with its result. A byteCount of -1 means the input ends at its NUL, which is
// then converted and counted as well.
struct ArgumentCase {
    const char* name;
    UINT codePage;
    DWORD flags;
    const char* bytes;
    int byteCount;
    // Zero asks for the needed size. A positive value must not exceed the 16 units of the buffer
    // in the test.
    int outputSize;
    int expected;
    DWORD error;  // checked when expected is 0
};

void PrintTo(const ArgumentCase& c, std::ostream* os) {
    *os << c.name;
}

class ConversionArguments : public testing::TestWithParam<ArgumentCase> {};

TEST_P(ConversionArguments, FollowTheDocumentedRules) {
    const ArgumentCase& c = GetParam();
    WCHAR buffer[16];
    SetLastError(0);
    // The buffer is passed only with a positive size, so the size query and the negative size both
    // come with a null pointer.
    const int result = MultiByteToWideChar(c.codePage, c.flags, c.bytes, c.byteCount,
                                           c.outputSize > 0 ? buffer : nullptr, c.outputSize);
    EXPECT_EQ(result, c.expected);
    if (c.expected == 0) {
        EXPECT_EQ(GetLastError(), c.error);
    }
}

// "Tavik" has five letters, so with -1 the result is six: a buffer of 6 is enough and one of 5
// fails outright. The size query counts the euro sign, the exclamation mark and the terminator,
// which makes 3. Flags are judged per code page: MB_PRECOMPOSED is accepted with CP_ACP but
// refused with CP_UTF8.
INSTANTIATE_TEST_SUITE_P(
    Conversion, ConversionArguments,
    testing::Values(
        ArgumentCase{"MinusOneCountsTerminator", CP_ACP, MB_PRECOMPOSED, "Tavik", -1, 16, 6, 0},
        ArgumentCase{"ExplicitCountHasNoTerminator", CP_UTF8, 0, "Tavik", 5, 16, 5, 0},
        ArgumentCase{"SizeQuery", CP_UTF8, 0, "\xE2\x82\xAC!", -1, 0, 3, 0},
        ArgumentCase{"BufferTooSmall", CP_UTF8, 0, "Tavik", -1, 5, 0, ERROR_INSUFFICIENT_BUFFER},
        ArgumentCase{"BufferExact", CP_ACP, 0, "Tavik", -1, 6, 6, 0},
        ArgumentCase{"ZeroInputCount", CP_UTF8, 0, "Tavik", 0, 16, 0, ERROR_INVALID_PARAMETER},
        ArgumentCase{"BadInputCount", CP_UTF8, 0, "Tavik", -2, 16, 0, ERROR_INVALID_PARAMETER},
        ArgumentCase{"NullInput", CP_UTF8, 0, nullptr, 4, 16, 0, ERROR_INVALID_PARAMETER},
        ArgumentCase{"NegativeOutputSize", CP_UTF8, 0, "Tavik", 5, -1, 0, ERROR_INVALID_PARAMETER},
        ArgumentCase{"UnknownCodePage", 1200, 0, "Tavik", 5, 16, 0, ERROR_INVALID_PARAMETER},
        ArgumentCase{"Utf8TakesNoPrecomposed", CP_UTF8, MB_PRECOMPOSED, "Tavik", 5, 16, 0,
                     ERROR_INVALID_FLAGS},
        ArgumentCase{"AnsiTakesNoComposite", CP_ACP, 0x2, "Tavik", 5, 16, 0, ERROR_INVALID_FLAGS}),
    [](const testing::TestParamInfo<ArgumentCase>& info) { return info.param.name; });

TEST(Utf8Encoding, EncodesPairsAndReplacesLoneSurrogates) {
    // Covers two, three and four byte forms. U+1F600 is held as the pair D83D DE00 and must come
    // out as the single sequence F0 9F 98 80, not as two three-byte ones.
    EXPECT_EQ(ToNarrow(0, u"Grüße \u20AC \U0001F600"),
              "Gr\xC3\xBC\xC3\x9F"
              "e \xE2\x82\xAC \xF0\x9F\x98\x80");
    // A high surrogate followed by an ordinary letter: only the surrogate is replaced and the b
    // survives. The literal is split so that b is not read as another hex digit.
    EXPECT_EQ(ToNarrow(0, std::u16string(u"a\xD800"
                                         u"b")),
              "a\xEF\xBF\xBD"
              "b");
    EXPECT_EQ(ToNarrow(0, std::u16string(1, u'\xDC00')), "\xEF\xBF\xBD");

    char bytes[16];
    const std::u16string lone(1, u'\xD83D');
    SetLastError(0);
    // A high surrogate at the very end of the input is an error under the strict flag, where the
    // lenient calls above replace it.
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, lone.data(), 1, bytes, 16, nullptr,
                                  nullptr),
              0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION));
    // The count of -1 includes the terminator, so three letters return 4 and the buffer can be
    // compared as a C string.
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, W("abc"), -1, bytes, 16, nullptr, nullptr), 4);
    EXPECT_STREQ(bytes, "abc");
    SetLastError(0);
    // Three bytes would hold the letters but not the terminator, so the call must fail and not
    // return a shortened string.
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, W("abc"), -1, bytes, 3, nullptr, nullptr), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    // UTF-8 conversion has no default character to report on, so merely passing this pointer makes
    // the call invalid.
    BOOL usedDefault = FALSE;
    SetLastError(0);
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, W("abc"), -1, bytes, 16, nullptr, &usedDefault), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

// The conversion as a fault site: an armed call fails as a conversion the
// platform cannot make; refused arguments are not conversions and not counted.
TEST(ConversionFault, FailsTheArmedCallOnly) {
    using pal::fault::Site;
    WCHAR buffer[8];
    pal::fault::Reset();
    // An unarmed call that shows whether this platform counts conversions at all; if it does not,
    // arming the site would have no effect to test.
    ASSERT_EQ(MultiByteToWideChar(CP_UTF8, 0, "ab", 2, buffer, 8), 2);
    if (pal::fault::CallCount(Site::CodePageConversion) == 0)
        GTEST_SKIP() << "the conversion is not a fault site on this platform";
    // Clears the probe's count so that the armed number 2 is reckoned from the next conversion.
    pal::fault::Reset();
    pal::fault::FailNth(Site::CodePageConversion, 2);
    // The size query is itself a conversion and takes number 1, so the fault falls on the filling
    // call below. Code that queries first meets a failure after it has allocated.
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED, "ab", 2, nullptr, 0), 2);
    SetLastError(0);
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED, "ab", 2, buffer, 8), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION));
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, nullptr, 2, buffer, 8), 0);
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "ab", 2, buffer, 8), 2);
    // The query, the failed call and the last conversion make three: a call that fails by fault is
    // counted, the null input is not.
    EXPECT_EQ(pal::fault::CallCount(Site::CodePageConversion), 3u);
    pal::fault::Reset();
}

// Real files are arbitrary bytes: decoding them with replacement and encoding
// the result again must give well-formed UTF-8 that decodes to the same text.
TEST(Utf8Corpus, ArbitraryFileBytesRoundTripThroughReplacement) {
    const std::filesystem::path corpus = tavik::test::CorpusFolder();
    if (!std::filesystem::is_directory(corpus)) GTEST_SKIP() << "no corpus at " << corpus;
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
        // Empty files are skipped because a byte count of 0 is refused, and the empty result would
        // trip the assertion below.
        if (!entry.is_regular_file() || entry.file_size() == 0) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        // The extra parentheses keep this from being parsed as a function declaration.
        const std::string bytes((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
        const std::u16string wide = ToWide(CP_UTF8, 0, bytes);
        ASSERT_FALSE(wide.empty()) << entry.path();
        // The strict flag turns a lone surrogate left by the decoder into a failed call, which
        // ToNarrow returns as an empty string.
        const std::string again = ToNarrow(WC_ERR_INVALID_CHARS, wide);
        ASSERT_FALSE(again.empty()) << entry.path() << ": replacement left invalid UTF-16";
        // Compares text with text, not with the file's bytes, since bytes replaced by U+FFFD
        // cannot be recovered.
        EXPECT_EQ(ToWide(CP_UTF8, MB_ERR_INVALID_CHARS, again), wide) << entry.path();
        ++files;
    }
    // A folder with no usable file would otherwise pass without having tested anything.
    EXPECT_GT(files, 0);
}

}  // namespace
