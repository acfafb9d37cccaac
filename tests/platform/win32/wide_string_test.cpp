/*
 * Checks lstrlenW, lstrcmpW, lstrcpyW and lstrcpynW at their edges: null arguments, empty text and
 * destinations too short for the source. Comparison and bounded copy run from tables of named
 * cases that hold the inputs and the exact result. Copied text is converted to UTF-8 for
 * comparison, and buffers are filled beforehand so that a missing or stray write can be seen.
 */
#include <gtest/gtest.h>

#include <string>

#include <widetext.h>
#include <windows.h>

#include "log_capture.h"

namespace {

TEST(WideString, LengthCountsUnitsAndToleratesNull) {
    EXPECT_EQ(lstrlenW(nullptr), 0);
    EXPECT_EQ(lstrlenW(W("")), 0);
    EXPECT_EQ(lstrlenW(W("AudioOut")), 8);
    EXPECT_EQ(lstrlenW(W("\U0001F600")), 2) << "a surrogate pair is two units";
}

// The expected value is for left against right; the test also swaps the sides and expects it
// negated.
struct CompareCase {
    const char* name;
    LPCWSTR left;
    LPCWSTR right;
    int expected;
};

void PrintTo(const CompareCase& c, std::ostream* os) {
    *os << c.name;
}

class WideCompare : public testing::TestWithParam<CompareCase> {};

TEST_P(WideCompare, OrdersAndIsExactOnEquality) {
    const CompareCase& c = GetParam();
    EXPECT_EQ(lstrcmpW(c.left, c.right), c.expected);
    EXPECT_EQ(lstrcmpW(c.right, c.left), -c.expected);
}

// Order goes by unit value: p (0x70) comes after P (0x50), and U+00E9 after z (0x7A). Null ranks
// below the empty string, and two nulls are equal. The results must be exactly -1, 0 or 1, not
// merely have the right sign.
INSTANTIATE_TEST_SUITE_P(
    WideString, WideCompare,
    testing::Values(CompareCase{"Equal", W("PlayerFullScreenWindowClass"),
                                W("PlayerFullScreenWindowClass"), 0},
                    CompareCase{"CaseMatters", W("playerFullScreenWindowClass"),
                                W("PlayerFullScreenWindowClass"), 1},
                    CompareCase{"PrefixIsLess", W("Player"), W("PlayerFullScreenWindowClass"), -1},
                    CompareCase{"LastUnitDecides", W("abc"), W("abd"), -1},
                    CompareCase{"BeyondAscii", W("\u00E9"), W("z"), 1},
                    CompareCase{"BothNull", nullptr, nullptr, 0},
                    CompareCase{"NullBeforeEmpty", nullptr, W(""), -1},
                    CompareCase{"NullBeforeText", nullptr, W("a"), -1}),
    [](const testing::TestParamInfo<CompareCase>& info) { return info.param.name; });

TEST(WideString, CopyCopiesTheTerminatorAndRefusesNull) {
    WCHAR buffer[16] = {};
    EXPECT_EQ(lstrcpyW(buffer, W("Kestrow")), buffer);
    EXPECT_EQ(tavik::test::ToUtf8(tavik::test::AsUtf16(buffer)), "Kestrow");
    EXPECT_EQ(lstrcpyW(buffer, W("")), buffer);
    // The buffer held text until now, so a zero first unit proves that copying an empty string
    // still writes its terminator.
    EXPECT_EQ(buffer[0], W('\0'));
    EXPECT_EQ(lstrcpyW(nullptr, W("x")), nullptr);
    EXPECT_EQ(lstrcpyW(buffer, nullptr), nullptr);
}

struct CopyNCase {
    const char* name;
    LPCWSTR source;
    int maxLength;
    std::basic_string<WCHAR> expected;  // the buffer's text afterwards
};

void PrintTo(const CopyNCase& c, std::ostream* os) {
    *os << c.name;
}

class WideCopyN : public testing::TestWithParam<CopyNCase> {};

TEST_P(WideCopyN, CopiesAtMostOneLessAndTerminates) {
    const CopyNCase& c = GetParam();
    // Sixteen non-zero units make a stray write visible. The string keeps its own terminator
    // behind them, so the text can be read back even when the call wrote nothing.
    std::basic_string<WCHAR> buffer = W("untouched#######");
    EXPECT_EQ(lstrcpynW(buffer.data(), c.source, c.maxLength), buffer.data());
    EXPECT_EQ(tavik::test::ToUtf8(tavik::test::AsUtf16(buffer.c_str())),
              tavik::test::ToUtf8(tavik::test::AsUtf16(c.expected.c_str())));
    // With zero or a negative length the comparison above already covers the whole text, and -5
    // turned into an unsigned position would make substr throw.
    if (c.maxLength > 0) {
        // With a length of 4, abc and its terminator take units 0 to 3, so units 4 to 15 must
        // still read uched#######.
        EXPECT_EQ(buffer.substr(c.maxLength),
                  std::basic_string<WCHAR>(W("untouched#######")).substr(c.maxLength))
            << "nothing after the first iMaxLength units may change";
    }
}

INSTANTIATE_TEST_SUITE_P(
    WideString, WideCopyN,
    testing::Values(CopyNCase{"Shorter", W("abc"), 8, W("abc")},
                    CopyNCase{"ExactFit", W("abc"), 4, W("abc")},
                    CopyNCase{"Truncated", W("abcdef"), 4, W("abc")},
                    CopyNCase{"OnlyTerminator", W("abc"), 1, W("")},
                    CopyNCase{"ZeroWritesNothing", W("abc"), 0, W("untouched#######")},
                    CopyNCase{"NegativeWritesNothing", W("abc"), -5, W("untouched#######")}),
    [](const testing::TestParamInfo<CopyNCase>& info) { return info.param.name; });

TEST(WideString, CopyNRefusesNull) {
    // The k marks the start, so a refused call that cleared the buffer would show.
    WCHAR buffer[4] = {W('k'), 0};
    EXPECT_EQ(lstrcpynW(nullptr, W("x"), 4), nullptr);
    EXPECT_EQ(lstrcpynW(buffer, nullptr, 4), nullptr);
    EXPECT_EQ(buffer[0], W('k'));
}

}  // namespace
