/*
 * Checks the BSTR functions against the layout that their callers depend on: a 32-bit byte count
 * just before the characters, and a zero unit behind them that the count leaves out. The prefix is
 * read from memory directly and compared with what the length functions return. Fault injection
 * and oversized lengths cover the paths that return null.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

#include <windows.h>

#include <oleauto.h>
#include <widetext.h>

#include "pal/fault.h"

namespace {

using pal::fault::Site;

// Needs a non-null BSTR, as it reads the four bytes in front of the pointer.
DWORD PrefixOf(BSTR text) {
    DWORD bytes;
    std::memcpy(&bytes, reinterpret_cast<const BYTE*>(text) - sizeof(DWORD), sizeof bytes);
    return bytes;
}

struct BstrCase {
    const char* name;
    std::basic_string<WCHAR> text;  // the characters handed to SysAllocStringLen, 0 units included
};

// Zeros inside the text need an explicit length, or the literal would end at the first one. The
// surrogate pair counts as two units: with the five units of " clef" the length is 7 and the
// prefix 14.
const BstrCase kCases[] = {
    {"empty", W("")},
    {"plain", W("Kestrow Tavik")},
    {"embedded zeros", std::basic_string<WCHAR>(W("a\0b\0\0c"), 6)},
    {"only zeros", std::basic_string<WCHAR>(3, W('\0'))},
    {"surrogate pair", W("\U0001D11E clef")},
};

TEST(Bstr, LengthPrefixCharactersAndTerminatorHaveTheWindowsLayout) {
    for (const BstrCase& entry : kCases) {
        SCOPED_TRACE(entry.name);
        const UINT length = static_cast<UINT>(entry.text.size());
        BSTR text = SysAllocStringLen(entry.text.data(), length);
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(PrefixOf(text), length * 2);
        EXPECT_EQ(SysStringLen(text), length);
        EXPECT_EQ(SysStringByteLen(text), length * 2);
        EXPECT_EQ(std::basic_string<WCHAR>(text, length), entry.text);
        EXPECT_EQ(text[length], 0);
        SysFreeString(text);
    }
}

TEST(Bstr, SysAllocStringCopiesUpToTheFirstZero) {
    // All 12 units reach the function, which stops at the zero after "title".
    BSTR text = SysAllocString(std::basic_string<WCHAR>(W("title\0hidden"), 12).c_str());
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(SysStringLen(text), 5u);
    EXPECT_EQ(std::basic_string<WCHAR>(text), W("title"));
    SysFreeString(text);

    BSTR empty = SysAllocString(W(""));
    ASSERT_NE(empty, nullptr) << "an empty text is a BSTR, not a null one";
    EXPECT_EQ(SysStringLen(empty), 0u);
    EXPECT_EQ(empty[0], 0);
    SysFreeString(empty);
}

TEST(Bstr, WithoutSourceTheCharactersAreZeroAndTerminated) {
    BSTR text = SysAllocStringLen(nullptr, 4);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(SysStringLen(text), 4u);
    // Reads five units: the four requested and the terminator.
    EXPECT_EQ(std::basic_string<WCHAR>(text, 5), std::basic_string<WCHAR>(5, W('\0')));
    SysFreeString(text);
}

TEST(Bstr, NullStringsAreEmptyAndFreeingThemDoesNothing) {
    EXPECT_EQ(SysAllocString(nullptr), nullptr);
    EXPECT_EQ(SysStringLen(nullptr), 0u);
    EXPECT_EQ(SysStringByteLen(nullptr), 0u);
    SysFreeString(nullptr);
}

TEST(Bstr, AllocationFailureGivesNull) {
    pal::fault::Reset();
    // Makes the next task memory allocation fail. The closing Reset keeps the fault from reaching
    // later tests.
    pal::fault::FailNth(Site::TaskMemAlloc, 1);
    EXPECT_EQ(SysAllocString(W("text")), nullptr) << "BSTRs are task memory";
    EXPECT_EQ(pal::fault::CallCount(Site::TaskMemAlloc), 1u);
    pal::fault::Reset();
}

// Lengths whose byte count does not fit the 32-bit prefix.
TEST(Bstr, ImpossibleLengthsGiveNull) {
    EXPECT_EQ(SysAllocStringLen(nullptr, UINT_MAX), nullptr);
    // This is 0x80000000 units. Doubled to bytes it is 2 to the power of 32, which would wrap to 0
    // in 32 bits and pass as a tiny request.
    EXPECT_EQ(SysAllocStringLen(nullptr, UINT_MAX / 2 + 1), nullptr);
}

}  // namespace
