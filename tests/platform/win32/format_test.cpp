/*
 * Checks wsprintfW in two parameterised suites: one for the text each conversion produces, one for
 * the cut at the output limit. Each case holds a callable that formats into a buffer it is given
 * and passes on the returned length, since the argument lists differ in number and type. The first
 * suite compares text and length; the second fills a larger buffer with a marker and checks that
 * nothing beyond the limit was touched.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include <widetext.h>
#include <windows.h>

#include "log_capture.h"

namespace {

// The longest text that can be returned is therefore 1023 characters.
constexpr int kWsprintfLimit = 1024;  // characters written at most, terminator included

// The expected text also fixes the expected return value, which is its length without the
// terminator.
struct FormatCase {
    const char* name;
    std::function<int(LPWSTR)> format;
    std::basic_string<WCHAR> expected;
};

void PrintTo(const FormatCase& c, std::ostream* os) {
    *os << c.name;
}

class Wsprintf : public testing::TestWithParam<FormatCase> {};

TEST_P(Wsprintf, FormatsLikeWindows) {
    const FormatCase& c = GetParam();
    WCHAR buffer[kWsprintfLimit];
    const int written = c.format(buffer);
    // Both sides are turned into UTF-8 so that a failure prints readable text.
    EXPECT_EQ(tavik::test::ToUtf8(tavik::test::AsUtf16(buffer)),
              tavik::test::ToUtf8(tavik::test::AsUtf16(c.expected.c_str())));
    EXPECT_EQ(written, static_cast<int>(c.expected.size()));
}

// Prints as 4294967295 when taken as unsigned 32 bits; a signed reading would give -1.
const DWORD kAllOnes = 0xFFFFFFFFu;
// A typed constant, so that the variadic call receives a pointer of the type %s reads and not a
// bare null.
const LPCWSTR kNullText = nullptr;

// Width counts the sign, and zeros go after it: %04d of -5 gives -005, while %5d of -42 gives two
// spaces first. Left alignment overrides the zero flag, so %-04u of 7 is padded with spaces on the
// right. A width smaller than the text never shortens it. An unknown conversion such as %q is
// copied as text and uses up no argument, which is why the %d after it still prints 3.
INSTANTIATE_TEST_SUITE_P(
    Conversions, Wsprintf,
    testing::Values(
        FormatCase{"PlainText", [](LPWSTR b) { return wsprintfW(b, W("AudioOut")); },
                   W("AudioOut")},
        FormatCase{"Percent", [](LPWSTR b) { return wsprintfW(b, W("100%%")); }, W("100%")},
        FormatCase{"WideString", [](LPWSTR b) { return wsprintfW(b, W("[%s]"), W("Grüße €")); },
                   W("[Grüße €]")},
        FormatCase{"NullString", [](LPWSTR b) { return wsprintfW(b, W("%s"), kNullText); },
                   W("(null)")},
        FormatCase{"NegativeDecimal", [](LPWSTR b) { return wsprintfW(b, W("%d"), -42); },
                   W("-42")},
        FormatCase{"SmallestInt", [](LPWSTR b) { return wsprintfW(b, W("%i"), INT32_MIN); },
                   W("-2147483648")},
        FormatCase{"UnsignedMax", [](LPWSTR b) { return wsprintfW(b, W("%u"), kAllOnes); },
                   W("4294967295")},
        FormatCase{"LongUnsigned", [](LPWSTR b) { return wsprintfW(b, W("(%lu) "), kAllOnes); },
                   W("(4294967295) ")},
        FormatCase{"LongIsThirtyTwoBits",
                   [](LPWSTR b) { return wsprintfW(b, W("%ld %lu"), LONG{-1}, DWORD{7}); },
                   W("-1 7")},
        FormatCase{"LowerHex", [](LPWSTR b) { return wsprintfW(b, W("%x"), 0xDEADBEEFu); },
                   W("deadbeef")},
        FormatCase{"UpperHex", [](LPWSTR b) { return wsprintfW(b, W("0x%X"), 0x1A2Bu); },
                   W("0x1A2B")},
        FormatCase{
            "LongHex",
            [](LPWSTR b) { return wsprintfW(b, W("%lx %lX"), DWORD{0xABCu}, DWORD{0xABCu}); },
            W("abc ABC")},
        FormatCase{"HexOfNegative", [](LPWSTR b) { return wsprintfW(b, W("%X"), -1); },
                   W("FFFFFFFF")},
        FormatCase{"ZeroPaddedWidth", [](LPWSTR b) { return wsprintfW(b, W("%02d:%04d"), 5, 42); },
                   W("05:0042")},
        FormatCase{"ZeroPadAfterSign", [](LPWSTR b) { return wsprintfW(b, W("%04d"), -5); },
                   W("-005")},
        FormatCase{"ZeroFlagWithoutWidth", [](LPWSTR b) { return wsprintfW(b, W("%0x"), 0x1Fu); },
                   W("1f")},
        FormatCase{"NullPointerMessage",
                   [](LPWSTR b) { return wsprintfW(b, W("Failed! => 0x%0x"), 0u); },
                   W("Failed! => 0x0")},
        FormatCase{"EightDigitHex", [](LPWSTR b) { return wsprintfW(b, W("%08X"), 0x1Au); },
                   W("0000001A")},
        FormatCase{"WidthNeverCuts", [](LPWSTR b) { return wsprintfW(b, W("%2d"), 12345); },
                   W("12345")},
        FormatCase{"SpacePadded", [](LPWSTR b) { return wsprintfW(b, W("[%5d]"), -42); },
                   W("[  -42]")},
        FormatCase{"LeftAligned", [](LPWSTR b) { return wsprintfW(b, W("[%-5d]"), 42); },
                   W("[42   ]")},
        FormatCase{"LeftAlignBeatsZero", [](LPWSTR b) { return wsprintfW(b, W("[%-04u]"), 7u); },
                   W("[7   ]")},
        FormatCase{"StringWidth", [](LPWSTR b) { return wsprintfW(b, W("[%6s]"), W("abc")); },
                   W("[   abc]")},
        FormatCase{"Character", [](LPWSTR b) { return wsprintfW(b, W("%c%c"), W('O'), 0x20AC); },
                   W("O€")},
        FormatCase{"UnknownConversionStaysText",
                   [](LPWSTR b) { return wsprintfW(b, W("%q %d"), 3); }, W("%q 3")},
        FormatCase{"TrailingPercent", [](LPWSTR b) { return wsprintfW(b, W("50%")); }, W("50%")},
        FormatCase{"LogLine",
                   [](LPWSTR b) { return wsprintfW(b, W("(%lu) %s\n"), DWORD{123456}, W("Load")); },
                   W("(123456) Load\n")},
        FormatCase{"HeaderMessage",
                   [](LPWSTR b) {
                       return wsprintfW(b, W("Not a valid MP3 frame header, nCurPos 0x%X"), 0x1F4u);
                   },
                   W("Not a valid MP3 frame header, nCurPos 0x1F4")}),
    [](const testing::TestParamInfo<FormatCase>& info) { return info.param.name; });

struct TruncationCase {
    const char* name;
    std::function<int(LPWSTR)> format;
    // Characters before the terminator, which is also the index where the terminator must stand.
    int expectedLength;
};

void PrintTo(const TruncationCase& c, std::ostream* os) {
    *os << c.name;
}

class WsprintfLimit : public testing::TestWithParam<TruncationCase> {};

TEST_P(WsprintfLimit, StopsAtTheLimitAndTerminates) {
    const TruncationCase& c = GetParam();
    // Sixteen marker units lie beyond the limit, so an overrun changes them and stays inside the
    // allocation.
    std::basic_string<WCHAR> buffer(kWsprintfLimit + 16, W('#'));
    const int written = c.format(buffer.data());
    EXPECT_EQ(written, c.expectedLength);
    EXPECT_EQ(buffer[c.expectedLength], W('\0'));
    // Finds the first terminator, so a text that ended too early would fail here even with a
    // second NUL at the right index.
    EXPECT_EQ(std::char_traits<WCHAR>::length(buffer.data()),
              static_cast<std::size_t>(c.expectedLength));
    // Index 1023 may hold the terminator; from 1024 on the markers must be intact.
    for (std::size_t i = kWsprintfLimit; i < buffer.size(); ++i)
        ASSERT_EQ(buffer[i], W('#')) << "written past the limit at " << i;
}

const std::basic_string<WCHAR> kLongText(2000, W('x'));
// With its terminator this fills the limit exactly: 1023 characters and one NUL.
const std::basic_string<WCHAR> kLimitText(kWsprintfLimit - 1, W('y'));

// OneOver makes 1024 characters, so the z is dropped and the length stays 1023. In LongArgument
// the opening bracket and 1022 of the x characters fit, and the closing bracket is lost. HugeWidth
// asks for a width that does not fit in 32 bits and must still stop at the limit.
INSTANTIATE_TEST_SUITE_P(
    Limit, WsprintfLimit,
    testing::Values(
        TruncationCase{"FitsExactly",
                       [](LPWSTR b) { return wsprintfW(b, W("%s"), kLimitText.c_str()); },
                       kWsprintfLimit - 1},
        TruncationCase{"OneOver",
                       [](LPWSTR b) { return wsprintfW(b, W("%sz"), kLimitText.c_str()); },
                       kWsprintfLimit - 1},
        TruncationCase{"LongArgument",
                       [](LPWSTR b) { return wsprintfW(b, W("<%s>"), kLongText.c_str()); },
                       kWsprintfLimit - 1},
        TruncationCase{"LongFormat", [](LPWSTR b) { return wsprintfW(b, kLongText.c_str()); },
                       kWsprintfLimit - 1},
        TruncationCase{"HugeWidth", [](LPWSTR b) { return wsprintfW(b, W("%99999999999d"), 1); },
                       kWsprintfLimit - 1}),
    [](const testing::TestParamInfo<TruncationCase>& info) { return info.param.name; });

}  // namespace
