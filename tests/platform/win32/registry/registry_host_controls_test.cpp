// The controls the `tavik` command has over the registry: values of this
// process only, and the registry kept in memory when the file cannot serve.
#include <windows.h>

#include <widetext.h>

#include "pal/host_controls.h"
#include "registry_test_support.h"

namespace {

// Checks the two controls of `pal::host` through the ordinary registry calls and through the text
// of the registry file. A process value lies over the stored value of the same name: queries see
// it first, the file never receives it, and switching the store uncovers what was stored. The
// in-memory mode starts from what the file holds, or from nothing when the file is damaged, and
// leaves the file's bytes alone from then on. Each test therefore compares what a query returns
// with what `m_file` contains.
const std::u16string kRingTone = W("Software\\Kestrow\\RingTone");

class HostControlsTest : public RegistryFileTest {};

TEST_F(HostControlsTest, AProcessValueIsReadButNeverStored) {
    ASSERT_EQ(pal::host::SetProcessValue(HKEY_CURRENT_USER, kRingTone, W("LoadByRingTone"),
                                         REG_DWORD, DwordData(1)),
              ERROR_SUCCESS);
    EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, kRingTone))
        << "the key opens though the file lacks it";
    EXPECT_EQ(QueryValue(HKEY_CURRENT_USER, kRingTone, W("LoadByRingTone")).data, DwordData(1));
    EXPECT_FALSE(std::filesystem::exists(m_file)) << "nothing was written";

    // The store's own value of that name stays underneath, and other changes
    // of the key reach the file without the process value.
    HKEY key = CreateKey(HKEY_CURRENT_USER, kRingTone);
    // The stored 0 differs from the process value 1, so the later query shows which of the two
    // answers, and the file text shows which of them was saved.
    SetValue(key, W("LoadByRingTone"), REG_DWORD, DwordData(0));
    SetValue(key, W("Other"), REG_DWORD, DwordData(7));
    RegCloseKey(key);
    EXPECT_EQ(QueryValue(HKEY_CURRENT_USER, kRingTone, W("LoadByRingTone")).data, DwordData(1));
    EXPECT_EQ(QueryValue(HKEY_CURRENT_USER, kRingTone, W("Other")).data, DwordData(7));
    const std::string text = ReadText(m_file);
    EXPECT_NE(text.find("\"LoadByRingTone\"=dword:00000000\n"), std::string::npos) << text;
    // The search covers the whole file. The stored values are 0 and 7, so a 1 anywhere could only
    // come from the process value.
    EXPECT_EQ(text.find("dword:00000001"), std::string::npos) << text;

    Reopen();
    EXPECT_EQ(QueryValue(HKEY_CURRENT_USER, kRingTone, W("LoadByRingTone")).data, DwordData(0))
        << "a switch of store drops the process values";
}

TEST_F(HostControlsTest, AProcessValueGoesBelowAnOpenKey) {
    HKEY software = CreateKey(HKEY_CURRENT_USER, W("Software"));
    // The path is relative to the open handle, while the query below names the same key in full
    // from the root. Both must reach one process value.
    ASSERT_EQ(pal::host::SetProcessValue(software, W("Kestrow\\RingTone"), W("LoadByRingTone"),
                                         REG_DWORD, DwordData(1)),
              ERROR_SUCCESS);
    RegCloseKey(software);
    EXPECT_EQ(QueryValue(HKEY_CURRENT_USER, kRingTone, W("LoadByRingTone")).data, DwordData(1));
}

TEST_F(HostControlsTest, BadProcessValuesAreRefused) {
    struct Case {
        const char* what;
        HKEY root;
        std::u16string key;
        std::u16string name;
        LSTATUS status;
    };
    for (const Case& c : {
             Case{"an unknown handle", reinterpret_cast<HKEY>(0x1234), kRingTone, W("V"),
                  ERROR_INVALID_HANDLE},
             Case{"an empty key name", HKEY_CURRENT_USER, W("Software\\\\X"), W("V"),
                  ERROR_BAD_PATHNAME},
             Case{"a control character", HKEY_CURRENT_USER, W("Software\\Bad\x01"), W("V"),
                  ERROR_INVALID_PARAMETER},
         }) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(pal::host::SetProcessValue(c.root, c.key, c.name, REG_DWORD, DwordData(1)),
                  c.status);
    }
    // Two of the cases start with the valid name "Software". Its absence shows that a refused path
    // is not created halfway.
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, W("Software")));
}

TEST_F(HostControlsTest, InMemoryTheFileIsReadOnceAndNeverWritten) {
    HKEY key = CreateKey(HKEY_CURRENT_USER, kRingTone);
    SetValue(key, W("Kept"), REG_DWORD, DwordData(3));
    RegCloseKey(key);
    const std::string before = ReadText(m_file);

    pal::host::KeepRegistryInMemory();
    EXPECT_EQ(pal::host::CheckRegistryFile().file, "");
    EXPECT_EQ(QueryValue(HKEY_CURRENT_USER, kRingTone, W("Kept")).data, DwordData(3));
    // The new key goes below one that was read from the file, so loaded and added keys have to
    // live in one tree.
    key = CreateKey(HKEY_CURRENT_USER, kRingTone + W("\\New"));
    SetValue(key, W("Added"), REG_DWORD, DwordData(4));
    RegCloseKey(key);
    EXPECT_EQ(QueryValue(HKEY_CURRENT_USER, kRingTone + W("\\New"), W("Added")).data, DwordData(4));
    EXPECT_EQ(ReadText(m_file), before);
}

TEST_F(HostControlsTest, ADamagedFileLeavesAnEmptyRegistryInMemory) {
    const std::string damaged = "[HKEY_CURRENT_USER\\Software]\n\"x\"=dword:1\n";
    WriteText(m_file, damaged);
    const pal::host::RegistryFileState state = pal::host::CheckRegistryFile();
    EXPECT_EQ(state.status, ERROR_BADDB);
    EXPECT_EQ(state.badLine, 2u);
    pal::host::KeepRegistryInMemory();
    // The good header does not rescue its key: one bad line discards the whole file.
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, W("Software")));
    RegCloseKey(CreateKey(HKEY_CURRENT_USER, W("Software\\New")));
    EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, W("Software\\New")));
    EXPECT_EQ(ReadText(m_file), damaged);
}

}  // namespace
