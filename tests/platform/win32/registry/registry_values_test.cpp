// RegSetValueExW, RegQueryValueExW and RegDeleteValueW: Windows' buffer
// rules, missing values, access rights and refused writes.
#include <windows.h>

#include <algorithm>
#include <functional>

#include <widetext.h>

#include "pal/fault.h"
#include "registry_test_support.h"

namespace {

const std::u16string kKey = W("Software\\Kestrow\\Values");

// Gives each test an open key with three values of 10, 4 and 0 bytes. The buffer cases and the
// fault test depend on these exact names, types and contents.
class RegistryValueTest : public RegistryTest {
  protected:
    void SetUp() override {
        RegistryTest::SetUp();
        m_key = CreateKey(HKEY_CURRENT_USER, kKey);
        SetValue(m_key, W("ThreadingModel"), REG_SZ, StringData(W("Both")));
        SetValue(m_key, W("LoadByRingTone"), REG_DWORD, DwordData(1));
        // No data and a size of 0 must be accepted; BadArgumentsAreRefused covers a null pointer
        // with a size above 0.
        SetValue(m_key, W("Empty"), REG_BINARY, {});
    }
    void TearDown() override {
        // Closes the handle while the store it was opened in is still the current one.
        RegCloseKey(m_key);
        RegistryTest::TearDown();
    }
    HKEY m_key = nullptr;
};

struct BufferCase {
    const char* what;
    const char16_t* name;
    bool withBuffer;
    // What the call is told, not what the test allocates: the buffer behind it is 64 bytes in each
    // case.
    DWORD bufferSize;
    LSTATUS status;
    // What the size variable must hold after the call: the value's full size, even when the buffer
    // was too short.
    DWORD reportedSize;
    DWORD type;
};

class QueryBufferTest : public RegistryValueTest,
                        public ::testing::WithParamInterface<BufferCase> {};

TEST_P(QueryBufferTest, FollowsWindowsRules) {
    const BufferCase& c = GetParam();
    // The filler makes stray writes visible. As the vector is larger than the size passed in, a
    // write beyond that size still lands inside it and shows up in the comparison below.
    std::vector<BYTE> buffer(64, 0xEE);
    DWORD size = c.bufferSize;
    // Matches none of the expected types, so a call that left the type unset would be noticed.
    DWORD type = 0xBAD;
    EXPECT_EQ(RegQueryValueExW(m_key, c.name, nullptr, &type,
                               c.withBuffer ? buffer.data() : nullptr, &size),
              c.status);
    EXPECT_EQ(size, c.reportedSize) << "the size is reported on success and on ERROR_MORE_DATA";
    EXPECT_EQ(type, c.type);
    // A fitting buffer gets the data and nothing past it; a short one gets nothing.
    std::vector<BYTE> expected(64, 0xEE);
    // Read through a second handle with a buffer of the exact size, so the expected bytes don't
    // come from the call under test.
    const std::vector<BYTE> stored = QueryValue(HKEY_CURRENT_USER, kKey, c.name).data;
    if (c.status == ERROR_SUCCESS && c.withBuffer)
        std::copy(stored.begin(), stored.end(), expected.begin());
    EXPECT_EQ(buffer, expected);
}

// "Both" takes 10 bytes with its terminator, so a size of 10 fits and 9 gives ERROR_MORE_DATA.
// Without a buffer the incoming size doesn't matter: EmptyValueSizeOnly passes 7 and gets 0 back.
// An empty value fits even into a buffer of size 0, so that case succeeds where ZeroSizedBuffer
// doesn't.
INSTANTIATE_TEST_SUITE_P(
    Values, QueryBufferTest,
    ::testing::Values(
        BufferCase{"SizeOnly", W("ThreadingModel"), false, 0, ERROR_SUCCESS, 10, REG_SZ},
        BufferCase{"ExactBuffer", W("ThreadingModel"), true, 10, ERROR_SUCCESS, 10, REG_SZ},
        BufferCase{"LargerBuffer", W("ThreadingModel"), true, 64, ERROR_SUCCESS, 10, REG_SZ},
        BufferCase{"DwordBufferForAString", W("ThreadingModel"), true, 4, ERROR_MORE_DATA, 10,
                   REG_SZ},
        BufferCase{"OneByteShort", W("ThreadingModel"), true, 9, ERROR_MORE_DATA, 10, REG_SZ},
        BufferCase{"ZeroSizedBuffer", W("ThreadingModel"), true, 0, ERROR_MORE_DATA, 10, REG_SZ},
        BufferCase{"Dword", W("LoadByRingTone"), true, 4, ERROR_SUCCESS, 4, REG_DWORD},
        BufferCase{"ShortDword", W("LoadByRingTone"), true, 3, ERROR_MORE_DATA, 4, REG_DWORD},
        BufferCase{"EmptyValueSizeOnly", W("Empty"), false, 7, ERROR_SUCCESS, 0, REG_BINARY},
        BufferCase{"EmptyValueNoRoom", W("Empty"), true, 0, ERROR_SUCCESS, 0, REG_BINARY}),
    [](const ::testing::TestParamInfo<BufferCase>& info) { return info.param.what; });

TEST_F(RegistryValueTest, AMissingValueIsNotFoundAndLeavesTheOutputsAlone) {
    // Null and "" both name the default value, which the fixture doesn't set, so they are as
    // missing as "Missing". The cast gives the list one element type, which a bare nullptr would
    // not.
    for (LPCWSTR name : {W("Missing"), static_cast<LPCWSTR>(nullptr), W("")}) {
        DWORD type = 0xBAD, size = 0xBAD;
        BYTE data[8] = {};
        EXPECT_EQ(RegQueryValueExW(m_key, name, nullptr, &type, data, &size), ERROR_FILE_NOT_FOUND);
        EXPECT_EQ(type, 0xBADu);
        EXPECT_EQ(size, 0xBADu);
        EXPECT_EQ(RegDeleteValueW(m_key, name), ERROR_FILE_NOT_FOUND);
    }
}

TEST_F(RegistryValueTest, NullAndEmptyNamesBothMeanTheDefaultValue) {
    SetValue(m_key, W(""), REG_SZ, StringData(W("Kestrow Tavik Source Filter")));
    EXPECT_EQ(QueryValue(HKEY_CURRENT_USER, kKey, W("")).data,
              StringData(W("Kestrow Tavik Source Filter")));
    DWORD size = 0;
    // The value was set under the name "" and is found and deleted through null, so both names
    // must lead to the same entry.
    EXPECT_EQ(RegQueryValueExW(m_key, nullptr, nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(size, StringData(W("Kestrow Tavik Source Filter")).size());
    EXPECT_EQ(RegDeleteValueW(m_key, nullptr), ERROR_SUCCESS);
    EXPECT_EQ(QueryValue(HKEY_CURRENT_USER, kKey, W("")).status, ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryValueTest, ASetReplacesTypeAndDataAndKeepsTheBytesAsGiven) {
    // The name differs from the fixture's only in case, so this must replace "ThreadingModel",
    // type included, and not add a second value beside it.
    SetValue(m_key, W("threadingmodel"), REG_DWORD, DwordData(7));
    QueriedValue value = QueryValue(HKEY_CURRENT_USER, kKey, W("ThreadingModel"));
    EXPECT_EQ(value.type, static_cast<DWORD>(REG_DWORD));
    EXPECT_EQ(value.data, DwordData(7));

    const std::vector<BYTE> unterminated = {
        'a', 0, 'b'};  // odd and without terminator, as a caller gave it
    // Three bytes are no whole number of UTF-16 units, yet a REG_SZ must come back without padding
    // or an added terminator.
    SetValue(m_key, W("Odd"), REG_SZ, unterminated);
    EXPECT_EQ(QueryValue(HKEY_CURRENT_USER, kKey, W("Odd")).data, unterminated);
    SetValue(m_key, W("Nothing"), REG_NONE, {});
    value = QueryValue(HKEY_CURRENT_USER, kKey, W("Nothing"));
    // The status is what tells this value from a missing one, since QueryValue starts out with
    // REG_NONE and no data as well.
    EXPECT_EQ(value.status, ERROR_SUCCESS);
    EXPECT_EQ(value.type, static_cast<DWORD>(REG_NONE));
    EXPECT_TRUE(value.data.empty());
}

TEST_F(RegistryValueTest, ADeletedValueIsGone) {
    // Deletes under another case than the value was set with. The second delete finds nothing, and
    // the neighbouring value must survive.
    EXPECT_EQ(RegDeleteValueW(m_key, W("LOADBYRINGTONE")), ERROR_SUCCESS);
    EXPECT_EQ(QueryValue(HKEY_CURRENT_USER, kKey, W("LoadByRingTone")).status,
              ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegDeleteValueW(m_key, W("LoadByRingTone")), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(QueryValue(HKEY_CURRENT_USER, kKey, W("ThreadingModel")).status, ERROR_SUCCESS);
}

TEST_F(RegistryValueTest, BadArgumentsAreRefused) {
    BYTE data[16];
    DWORD size = sizeof data;
    DWORD reserved = 0;
    // A data buffer without a size pointer is refused, as the call couldn't know how much room
    // there is.
    EXPECT_EQ(RegQueryValueExW(m_key, W("ThreadingModel"), nullptr, nullptr, data, nullptr),
              ERROR_INVALID_PARAMETER);
    // The reserved argument must be null, even if what it points to is 0.
    EXPECT_EQ(RegQueryValueExW(m_key, W("ThreadingModel"), &reserved, nullptr, data, &size),
              ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegSetValueExW(m_key, W("X"), 0, REG_BINARY, nullptr, 4), ERROR_INVALID_PARAMETER);
    // One character over the 16383 that Windows allows in a value name.
    const std::u16string tooLong(16384, u'v');
    EXPECT_EQ(RegSetValueExW(m_key, tooLong.c_str(), 0, REG_BINARY, data, 1),
              ERROR_INVALID_PARAMETER);
    // A handle the registry never gave out must be recognised as such in query, set and delete
    // alike, not followed as a pointer.
    const HKEY bogus = reinterpret_cast<HKEY>(0x1234);
    EXPECT_EQ(RegQueryValueExW(bogus, W("X"), nullptr, nullptr, nullptr, &size),
              ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegSetValueExW(bogus, W("X"), 0, REG_BINARY, data, 1), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegDeleteValueW(bogus, W("X")), ERROR_INVALID_HANDLE);
}

// As on Windows CE, whatever access a key was opened with, it reads and
// writes: the system opens its keys with access 0.
TEST_F(RegistryValueTest, AnyAccessMaskReadsAndWrites) {
    // Each round leaves the key as it found it, so the next mask meets the same state.
    for (const REGSAM access :
         {REGSAM{0}, REGSAM{KEY_READ}, REGSAM{KEY_WRITE}, REGSAM{KEY_QUERY_VALUE}}) {
        SCOPED_TRACE(access);
        HKEY key = nullptr;
        ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, kKey.c_str(), 0, access, &key), ERROR_SUCCESS);
        DWORD size = 0;
        EXPECT_EQ(RegQueryValueExW(key, W("ThreadingModel"), nullptr, nullptr, nullptr, &size),
                  ERROR_SUCCESS);
        const std::vector<BYTE> data = DwordData(2);
        EXPECT_EQ(RegSetValueExW(key, W("Written"), 0, REG_DWORD, data.data(), 4), ERROR_SUCCESS);
        EXPECT_EQ(RegDeleteValueW(key, W("Written")), ERROR_SUCCESS);
        HKEY child = nullptr;
        EXPECT_EQ(RegCreateKeyExW(key, W("New"), 0, nullptr, 0, access, nullptr, &child, nullptr),
                  ERROR_SUCCESS);
        RegCloseKey(child);
        WCHAR name[64];
        DWORD length = 64;
        // "New" is the key's one subkey here, so index 0 must exist.
        EXPECT_EQ(RegEnumKeyExW(key, 0, name, &length, nullptr, nullptr, nullptr, nullptr),
                  ERROR_SUCCESS);
        // Without this delete the next round would open "New" instead of creating it, and would no
        // longer test creation under its mask.
        EXPECT_EQ(RegDeleteKeyW(key, W("New")), ERROR_SUCCESS);
        RegCloseKey(key);
    }
}

// A refused write changes nothing; the next write goes through.
TEST_F(RegistryValueTest, EachWriteConsultsTheFaultSiteAndFailsCleanly) {
    const std::vector<BYTE> two = DwordData(2);
    // The order matters for the second pass, where the writes succeed: RegDeleteKeyW removes the
    // key the other three work on, so it has to stay last.
    const std::vector<std::pair<const char*, std::function<LSTATUS()>>> writes = {
        {"RegCreateKeyExW",
         [&] {
             HKEY child = nullptr;
             const LSTATUS status = RegCreateKeyExW(m_key, W("Child"), 0, nullptr, 0,
                                                    KEY_ALL_ACCESS, nullptr, &child, nullptr);
             // After a refused create the handle is still null and there is nothing to close.
             if (child) RegCloseKey(child);
             return status;
         }},
        {"RegSetValueExW",
         [&] { return RegSetValueExW(m_key, W("LoadByRingTone"), 0, REG_DWORD, two.data(), 4); }},
        {"RegDeleteValueW", [&] { return RegDeleteValueW(m_key, W("ThreadingModel")); }},
        {"RegDeleteKeyW", [&] { return RegDeleteKeyW(HKEY_CURRENT_USER, kKey.c_str()); }},
    };
    using pal::fault::Site;
    for (const auto& [what, write] : writes) {
        SCOPED_TRACE(what);
        // Clears the call count as well, so the check below can expect exactly one call for each
        // write.
        pal::fault::Reset();
        pal::fault::FailNth(Site::RegistryWrite, 1);
        EXPECT_EQ(write(), ERROR_CANTWRITE);
        EXPECT_EQ(pal::fault::CallCount(Site::RegistryWrite), 1u);
        // One check for each kind of write: no child was created, the DWORD is still 1 and not 2,
        // and the string wasn't deleted. Reading the two values also shows that the key itself is
        // still there.
        EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, kKey + W("\\Child")));
        EXPECT_EQ(QueryValue(HKEY_CURRENT_USER, kKey, W("LoadByRingTone")).data, DwordData(1));
        EXPECT_EQ(QueryValue(HKEY_CURRENT_USER, kKey, W("ThreadingModel")).data,
                  StringData(W("Both")));
    }
    pal::fault::Reset();
    for (const auto& [what, write] : writes) {
        SCOPED_TRACE(what);
        EXPECT_EQ(write(), ERROR_SUCCESS) << "the site fails only the call it was armed for";
        // RegDeleteKeyW refuses a key that has subkeys, so the child must go before the last write
        // deletes its parent.
        if (std::string(what) == "RegCreateKeyExW") RegDeleteKeyW(m_key, W("Child"));
    }
    // The four writes and the delete of "Child" in between make five.
    EXPECT_EQ(pal::fault::CallCount(Site::RegistryWrite), 5u);
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, kKey));
}

}  // namespace
