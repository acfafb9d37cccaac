/*
 * Checks the conversion between GUIDs and their registry text in both directions, along with GUID
 * comparison. One table of pairs supplies the expected text for formatting and the input for
 * parsing. The remaining tests cover buffer sizes, malformed text, null arguments and a failed
 * allocation.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <iterator>
#include <string>

#include <objbase.h>
#include <widetext.h>

#include "log_capture.h"
#include "pal/fault.h"

namespace {

using tavik::test::AsUtf16;
using tavik::test::AsWide;
using tavik::test::ToUtf16;
using tavik::test::ToUtf8;

struct GuidText {
    GUID guid;
    const char* text;  // registry form, as StringFromGUID2 writes it
};

// The first three fields are printed as numbers and the last eight bytes in memory order, with a
// hyphen after the second of them. The ascending digits of row 4 expose a swapped byte or a
// dropped leading zero. Other tests pick rows 2 and 4 by index, so the order matters.
const GuidText kGuidTexts[] = {
    {GUID_NULL, "{00000000-0000-0000-0000-000000000000}"},
    {{0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}},
     "{00000000-0000-0000-C000-000000000046}"},
    {{0x2CB115C3, 0xC92A, 0x489E, {0x95, 0xFB, 0x02, 0xB1, 0x35, 0x8D, 0x4C, 0x30}},
     "{2CB115C3-C92A-489E-95FB-02B1358D4C30}"},
    {{0x73647561, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}},
     "{73647561-0000-0010-8000-00AA00389B71}"},
    {{0x01234567, 0x89AB, 0xCDEF, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}},
     "{01234567-89AB-CDEF-0123-456789ABCDEF}"},
    {{0xFFFFFFFF, 0xFFFF, 0xFFFF, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
     "{FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF}"},
};

std::string Lower(std::string text) {
    // The cast comes first because std::tolower is undefined for negative char values.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

TEST(GuidString, FormatsTheRegistryFormAndParsesItBackInEitherCase) {
    for (const GuidText& entry : kGuidTexts) {
        SCOPED_TRACE(entry.text);
        OLECHAR text[39];
        // The result counts the terminator: 38 characters and the zero.
        ASSERT_EQ(StringFromGUID2(entry.guid, text, 39), 39);
        EXPECT_EQ(ToUtf8(AsUtf16(text)), entry.text);

        for (const std::string& form : {std::string(entry.text), Lower(entry.text)}) {
            CLSID clsid;
            IID iid;
            ASSERT_EQ(CLSIDFromString(AsWide<WCHAR>(ToUtf16(form)).c_str(), &clsid), NOERROR);
            ASSERT_EQ(IIDFromString(AsWide<WCHAR>(ToUtf16(form)).c_str(), &iid), S_OK);
            EXPECT_TRUE(IsEqualCLSID(clsid, entry.guid));
            EXPECT_TRUE(IsEqualIID(iid, entry.guid));
        }

        LPOLESTR allocated = nullptr;
        // The function allocates the text as task memory, which the caller has to free with
        // CoTaskMemFree.
        ASSERT_EQ(StringFromCLSID(entry.guid, &allocated), S_OK);
        EXPECT_EQ(ToUtf8(AsUtf16(allocated)), entry.text);
        CoTaskMemFree(allocated);
    }
}

TEST(GuidString, StringFromGuid2NeedsRoomForTheTerminator) {
    const GUID guid = kGuidTexts[2].guid;
    // 38 is the closest miss: the text would fit, but not its terminator.
    for (int size : {0, 1, 38}) {
        SCOPED_TRACE(size);
        OLECHAR text[64] = {};
        EXPECT_EQ(StringFromGUID2(guid, text, size), 0);
    }
    OLECHAR text[64];
    // The filler makes a write behind the terminator visible. The text takes indexes 0 to 37 and
    // the zero index 38, so index 39 has to keep its mark.
    std::fill(std::begin(text), std::end(text), W('#'));
    EXPECT_EQ(StringFromGUID2(guid, text, 64), 39);
    EXPECT_EQ(text[38], 0);
    EXPECT_EQ(text[39], W('#')) << "nothing is written past the terminator";
    EXPECT_EQ(StringFromGUID2(guid, nullptr, 39), 0);
}

TEST(GuidString, MalformedTextIsRefusedWithTheCodeOfEachFunction) {
    // The last five entries are 38 characters long, like valid text, so a length check alone would
    // let them pass. Their faults are in single positions.
    const char* const kMalformed[] = {
        "",
        "2CB115C3-C92A-489E-95FB-02B1358D4C30",     // no braces
        "{2CB115C3-C92A-489E-95FB-02B1358D4C30",    // no closing brace
        "{2CB115C3-C92A-489E-95FB-02B1358D4C3}",    // one digit short
        "{2CB115C3-C92A-489E-95FB-02B1358D4C300}",  // one digit too many
        "{2CB115C3-C92A-489E-95FB-02B1358D4C30} ",  // trailing text
        "{2CB115C3C-92A-489E-95FB-02B1358D4C30}",   // hyphen moved
        "{2CB115C3-C92A-489E-95FB_02B1358D4C30}",   // not a hyphen
        "{2CB115C3-C92A-489E-95FB-02B1358D4CG0}",   // not a hex digit
        "{ 2CB115C3-C92A-489E-95FB-02B1358D4C3}",   // blank inside
        "(2CB115C3-C92A-489E-95FB-02B1358D4C30)",   // wrong brackets
    };
    for (const char* text : kMalformed) {
        SCOPED_TRACE(text);
        CLSID clsid;
        IID iid;
        // The same bad text gives a different code from each function, so callers cannot test both
        // results against one value.
        EXPECT_EQ(CLSIDFromString(AsWide<WCHAR>(ToUtf16(text)).c_str(), &clsid), CO_E_CLASSSTRING);
        EXPECT_EQ(IIDFromString(AsWide<WCHAR>(ToUtf16(text)).c_str(), &iid), E_INVALIDARG);
    }
}

TEST(GuidString, NullTextIsGuidNullAndNullOutputsAreRefused) {
    // Both start with a non-zero GUID, so the zeros found later must have been written by the
    // calls.
    CLSID clsid = kGuidTexts[2].guid;
    IID iid = kGuidTexts[2].guid;
    EXPECT_EQ(CLSIDFromString(nullptr, &clsid), NOERROR);
    EXPECT_EQ(IIDFromString(nullptr, &iid), S_OK);
    EXPECT_EQ(clsid, CLSID_NULL);
    EXPECT_EQ(iid, IID_NULL);
    EXPECT_EQ(CLSIDFromString(W("{2CB115C3-C92A-489E-95FB-02B1358D4C30}"), nullptr), E_INVALIDARG);
    EXPECT_EQ(StringFromIID(IID_IUnknown, nullptr), E_INVALIDARG);
}

TEST(GuidString, StringFromClsidReportsFailedAllocation) {
    pal::fault::Reset();
    pal::fault::FailNth(pal::fault::Site::TaskMemAlloc, 1);
    // Pointing the variable at itself gives it a non-null start, so the null below shows that the
    // failed call cleared it.
    LPOLESTR text = reinterpret_cast<LPOLESTR>(&text);
    EXPECT_EQ(StringFromCLSID(IID_IClassFactory, &text), E_OUTOFMEMORY);
    EXPECT_EQ(text, nullptr);
    pal::fault::Reset();
}

TEST(GuidCompare, EveryByteTakesPart) {
    const GUID base = kGuidTexts[4].guid;
    EXPECT_TRUE(base == kGuidTexts[4].guid);
    for (std::size_t i = 0; i < sizeof(GUID); ++i) {
        SCOPED_TRACE(i);
        GUID changed = base;
        // Flips the lowest bit of one byte at a time. Over the 16 rounds this reaches all four
        // fields, so a comparison that skips part of the GUID fails at that index.
        reinterpret_cast<BYTE*>(&changed)[i] ^= 0x01;
        EXPECT_FALSE(IsEqualGUID(base, changed));
        EXPECT_TRUE(base != changed);
        EXPECT_FALSE(base == changed);
    }
}

}  // namespace
