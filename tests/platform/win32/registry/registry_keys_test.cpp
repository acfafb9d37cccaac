// Keys: creation and opening, names that ignore case, enumeration, the rules
// of deletion and of subkey paths, and handles to deleted keys.
#include <windows.h>

#include <thread>

#include <widetext.h>

#include "registry_test_support.h"

namespace {

// Exercises the key half of the registry API: creating, opening, enumerating and deleting, mostly
// below HKEY_CURRENT_USER. The tests act through the raw calls where a status or an output
// parameter matters, and through the helpers of the support header for the setup around them.
// Parameterized fixtures derive from this one and run a single body over tables of spellings,
// deletions and paths. Handles are closed separately from the keys they name, since a handle can
// outlive its key. The last test has several threads work on one tree at once.
class RegistryKeyTest : public RegistryTest {};

TEST_F(RegistryKeyTest, CreateMakesTheWholePathThenOpensWhatExists) {
    HKEY key = nullptr;
    DWORD disposition = 0;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, W("Software\\Kestrow\\DirectShow"), 0, nullptr,
                              REG_OPTION_NON_VOLATILE, KEY_READ, nullptr, &key, &disposition),
              ERROR_SUCCESS);
    EXPECT_EQ(disposition, static_cast<DWORD>(REG_CREATED_NEW_KEY));
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, W("Software\\Kestrow")));
    HKEY again = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, W("Software\\Kestrow\\DirectShow"), 0, nullptr,
                              REG_OPTION_NON_VOLATILE, KEY_READ, nullptr, &again, &disposition),
              ERROR_SUCCESS);
    EXPECT_EQ(disposition, static_cast<DWORD>(REG_OPENED_EXISTING_KEY));
    EXPECT_NE(again, key) << "each open gives a handle of its own";
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    // The same key is still open through `again`, yet that does not keep the closed handle valid.
    EXPECT_EQ(RegCloseKey(key), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegCloseKey(again), ERROR_SUCCESS);
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, W("Software\\Kestrow")))
        << "the roots are separate trees";
}

TEST_F(RegistryKeyTest, OpeningAMissingKeyFailsAndClearsTheResult) {
    // A non-null start value lets the null check below prove that the failing call wrote to the
    // result.
    HKEY key = reinterpret_cast<HKEY>(0x1);
    EXPECT_EQ(
        RegOpenKeyExW(HKEY_LOCAL_MACHINE, W("Software\\Kestrow\\DirectShow"), 0, KEY_READ, &key),
        ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(key, nullptr);
    EXPECT_EQ(RegOpenKeyExW(reinterpret_cast<HKEY>(0x1234), W("Software"), 0, KEY_READ, &key),
              ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, W("Software"), 0, KEY_READ, nullptr),
              ERROR_INVALID_PARAMETER);
}

TEST_F(RegistryKeyTest, AnEmptyPathOpensTheSameKeyAgain) {
    const HKEY parent = CreateKey(HKEY_CURRENT_USER, W("Software\\Kestrow"));
    HKEY same = nullptr;
    ASSERT_EQ(RegOpenKeyExW(parent, W(""), 0, KEY_ALL_ACCESS, &same), ERROR_SUCCESS);
    // Writing through the second handle and reading by full path shows that both lead to one key,
    // not to a copy.
    SetValue(same, W("Marker"), REG_DWORD, DwordData(5));
    EXPECT_EQ(QueryValue(HKEY_CURRENT_USER, W("Software\\Kestrow"), W("Marker")).data,
              DwordData(5));
    RegCloseKey(same);
    RegCloseKey(parent);
    EXPECT_EQ(RegCloseKey(HKEY_CURRENT_USER), ERROR_SUCCESS)
        << "closing a predefined key does no harm";
    EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, W("Software\\Kestrow")));
}

// `made` is the spelling used at creation, `asked` the one used for every later lookup. They must
// differ only in case.
struct CasePair {
    const char16_t* made;
    const char16_t* asked;
};

class NameCaseTest : public RegistryKeyTest, public ::testing::WithParamInterface<CasePair> {};

TEST_P(NameCaseTest, NamesCompareWithoutCaseAndKeepTheirOwn) {
    const std::u16string made = GetParam().made, asked = GetParam().asked;
    const HKEY parent = CreateKey(HKEY_CURRENT_USER, W("Software"));
    RegCloseKey(CreateKey(parent, made));
    // The parent is asked for in another case too, so each part of a path has to ignore case, not
    // just the last.
    EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, W("SOFTWARE\\") + asked));
    EXPECT_EQ(SubkeyNames(parent), std::vector<std::u16string>{made});

    HKEY key = CreateKey(parent, asked);
    SetValue(key, made, REG_DWORD, DwordData(1));
    // Value names follow the same rule as key names: the second call replaces 1 with 2 instead of
    // adding a second value.
    SetValue(key, asked, REG_DWORD, DwordData(2));
    EXPECT_EQ(QueryValue(parent, made, made).data, DwordData(2)) << "one value, set twice";
    RegCloseKey(key);
    EXPECT_EQ(SubkeyNames(parent), std::vector<std::u16string>{made}) << "opening does not rename";
    EXPECT_EQ(RegDeleteKeyW(parent, asked.c_str()), ERROR_SUCCESS);
    EXPECT_TRUE(SubkeyNames(parent).empty());
    RegCloseKey(parent);
}

// The names outside ASCII need real Unicode case mapping. In the Greek pair the final ς and the σ
// inside the word both have the capital Σ, so mapping to capitals matches the two spellings, while
// mapping single letters to small ones would turn the last Σ into σ and miss ς.
INSTANTIATE_TEST_SUITE_P(
    Names, NameCaseTest,
    ::testing::Values(CasePair{W("RingTone"), W("ringtone")},
                      CasePair{W("InprocServer32"), W("INPROCSERVER32")},
                      CasePair{W("{2cb115c3-c92a-489e}"), W("{2CB115C3-C92A-489E}")},
                      CasePair{W("Ärger Übel"), W("ärger übel")}, CasePair{W("Łódź"), W("łÓDŹ")},
                      CasePair{W("Привет"), W("пРИВЕТ")}, CasePair{W("Σίσυφος"), W("ΣΊΣΥΦΟΣ")}));

TEST_F(RegistryKeyTest, EnumerationListsSubkeysInCaseInsensitiveOrder) {
    const HKEY parent = CreateKey(HKEY_CLASSES_ROOT, W("CLSID"));
    // The keys are made out of order and in mixed case. Comparing plain character codes would give
    // Alpha, GAMMA, alpha2, beta, so the expected list tells the two orders apart.
    for (const char16_t* name : {W("beta"), W("Alpha"), W("GAMMA"), W("alpha2")})
        RegCloseKey(CreateKey(parent, name));
    // A key two levels down must not show up among the direct subkeys.
    RegCloseKey(CreateKey(parent, W("beta\\Deeper")));
    EXPECT_EQ(SubkeyNames(parent),
              (std::vector<std::u16string>{W("Alpha"), W("alpha2"), W("beta"), W("GAMMA")}));

    WCHAR name[8];
    // The class buffer and the time start out nonzero, so the zeros expected below must have been
    // written by the call.
    WCHAR klass[4] = {W('?')};
    DWORD length = 8, classLength = 4;
    FILETIME written{1, 1};
    ASSERT_EQ(RegEnumKeyExW(parent, 1, name, &length, nullptr, klass, &classLength, &written),
              ERROR_SUCCESS);
    EXPECT_EQ(std::u16string(name), W("alpha2"));
    EXPECT_EQ(length, 6u) << "the length without the terminator";
    EXPECT_EQ(klass[0], 0);
    EXPECT_EQ(classLength, 0u);
    EXPECT_EQ(written.dwLowDateTime | written.dwHighDateTime, 0u);

    std::fill(std::begin(name), std::end(name), W('#'));
    length = 6;  // one short of name and terminator
    EXPECT_EQ(RegEnumKeyExW(parent, 1, name, &length, nullptr, nullptr, nullptr, nullptr),
              ERROR_MORE_DATA);
    EXPECT_EQ(length, 6u);
    EXPECT_EQ(name[0], W('#')) << "a short buffer gets nothing";
    length = 8;
    // The four subkeys have the indexes 0 to 3, so 4 is the first one past the end.
    EXPECT_EQ(RegEnumKeyExW(parent, 4, name, &length, nullptr, nullptr, nullptr, nullptr),
              ERROR_NO_MORE_ITEMS);
    EXPECT_EQ(RegEnumKeyExW(parent, 0, nullptr, &length, nullptr, nullptr, nullptr, nullptr),
              ERROR_INVALID_PARAMETER);
    RegCloseKey(parent);
}

// `what` becomes part of the test's name, so it may hold only letters, digits and underscores.
// `path` may be null, which is a case of its own.
struct DeleteCase {
    const char* what;
    const char16_t* path;  // below HKCU\Software\Kestrow
    LSTATUS status;
};

class DeleteKeyTest : public RegistryKeyTest, public ::testing::WithParamInterface<DeleteCase> {
  protected:
    void SetUp() override {
        RegistryKeyTest::SetUp();
        RegCloseKey(CreateKey(HKEY_CURRENT_USER, W("Software\\Kestrow\\Parent\\Leaf")));
        RegCloseKey(CreateKey(HKEY_CURRENT_USER, W("Software\\Kestrow\\Lone")));
        m_base = CreateKey(HKEY_CURRENT_USER, W("Software\\Kestrow"));
    }
    // Undoes SetUp in reverse: the handle is closed before the base fixture takes its own state
    // down.
    void TearDown() override {
        RegCloseKey(m_base);
        RegistryKeyTest::TearDown();
    }
    HKEY m_base = nullptr;
};

TEST_P(DeleteKeyTest, RemovesOnlyAKeyWithoutSubkeys) {
    const DeleteCase& c = GetParam();
    EXPECT_EQ(RegDeleteKeyW(m_base, c.path), c.status);
    // A null path has only its status to check, and appending it to a string below would be
    // undefined.
    if (!c.path) return;
    const std::u16string path = std::u16string(W("Software\\Kestrow\\")) + c.path;
    // Only a refused deletion leaves the key in place. After success it is gone, and in the
    // missing cases it was never there, so both expect false.
    EXPECT_EQ(KeyExists(HKEY_CURRENT_USER, path), c.status == ERROR_ACCESS_DENIED);
    EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, W("Software\\Kestrow\\Parent")))
        << "only the one key goes";
}

INSTANTIATE_TEST_SUITE_P(
    Rules, DeleteKeyTest,
    ::testing::Values(DeleteCase{"Leaf", W("Lone"), ERROR_SUCCESS},
                      DeleteCase{"LeafThroughAPath", W("parent\\leaf"), ERROR_SUCCESS},
                      DeleteCase{"KeyWithSubkeys", W("Parent"), ERROR_ACCESS_DENIED},
                      DeleteCase{"Missing", W("Absent"), ERROR_FILE_NOT_FOUND},
                      DeleteCase{"MissingParent", W("Absent\\Leaf"), ERROR_FILE_NOT_FOUND},
                      DeleteCase{"NullName", nullptr, ERROR_INVALID_PARAMETER}),
    [](const ::testing::TestParamInfo<DeleteCase>& info) { return info.param.what; });

TEST_F(RegistryKeyTest, ARootKeyCannotBeDeleted) {
    // An empty name means the key of the handle itself, which for a predefined key is the root of
    // a tree.
    EXPECT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, W("")), ERROR_ACCESS_DENIED);
}

TEST_F(RegistryKeyTest, AnEmptyNameDeletesTheOpenKeyItself) {
    const HKEY key = CreateKey(HKEY_CURRENT_USER, W("Software\\Doomed"));
    EXPECT_EQ(RegDeleteKeyW(key, W("")), ERROR_SUCCESS);
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, W("Software\\Doomed")));
    RegCloseKey(key);
}

TEST_F(RegistryKeyTest, AHandleToADeletedKeyReportsItDeleted) {
    const HKEY key = CreateKey(HKEY_CURRENT_USER, W("Software\\Doomed"));
    // The key is deleted by its path from the root, not through `key`, so the open handle has to
    // learn of it from the shared state.
    ASSERT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, W("Software\\Doomed")), ERROR_SUCCESS);
    DWORD size = 0;
    const std::vector<BYTE> data = DwordData(1);
    WCHAR name[16];
    DWORD length = 16;
    HKEY child = nullptr;
    EXPECT_EQ(RegQueryValueExW(key, W("V"), nullptr, nullptr, nullptr, &size), ERROR_KEY_DELETED);
    EXPECT_EQ(RegSetValueExW(key, W("V"), 0, REG_DWORD, data.data(), 4), ERROR_KEY_DELETED);
    EXPECT_EQ(RegEnumKeyExW(key, 0, name, &length, nullptr, nullptr, nullptr, nullptr),
              ERROR_KEY_DELETED);
    EXPECT_EQ(
        RegCreateKeyExW(key, W("Child"), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &child, nullptr),
        ERROR_KEY_DELETED);
    // Even the empty path, which otherwise reopens the handle's own key, fails here.
    EXPECT_EQ(RegOpenKeyExW(key, W(""), 0, KEY_READ, &child), ERROR_KEY_DELETED);
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, W("Software\\Doomed"))) << "nothing brought it back";
    // Deletion does not release the handle. Its owner still has to close it, and that succeeds.
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
}

// How unregistration removes a class key: delete the first subkey, again
// and again, depth first, then the key.
TEST_F(RegistryKeyTest, ATreeGoesByDeletingTheFirstSubkeyRepeatedly) {
    const std::u16string classKey = W("CLSID\\{2CB115C3-C92A-489E-95FB-02B1358D4C30}");
    for (const char16_t* sub :
         {W("\\InprocServer32"), W("\\Instance\\A"), W("\\Instance\\B"), W("\\Zed")})
        RegCloseKey(CreateKey(HKEY_CLASSES_ROOT, classKey + sub));
    // The lambda calls itself, so it needs a named `std::function` captured by reference. It
    // returns void because a failing ASSERT_EQ leaves the function with a plain return.
    std::function<void(HKEY, const std::u16string&)> deleteTree = [&](HKEY parent,
                                                                      const std::u16string& name) {
        HKEY key = nullptr;
        ASSERT_EQ(RegOpenKeyExW(parent, name.c_str(), 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
        WCHAR sub[256];
        DWORD length = 256;
        // The index stays 0 because each deletion moves the rest down. Counting up would skip
        // keys: once InprocServer32 is gone, Instance has index 0 and index 1 is already Zed.
        while (RegEnumKeyExW(key, 0, sub, &length, nullptr, nullptr, nullptr, nullptr) ==
               ERROR_SUCCESS) {
            deleteTree(key, sub);
            // The call replaced `length` with the length of the name, 14 for InprocServer32. Left
            // so, a longer name later would give ERROR_MORE_DATA, end the loop early and leave a
            // subkey that blocks the deletion below.
            length = 256;
        }
        RegCloseKey(key);
        ASSERT_EQ(RegDeleteKeyW(parent, name.c_str()), ERROR_SUCCESS);
    };
    deleteTree(HKEY_CLASSES_ROOT, classKey);
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, classKey));
    EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, W("CLSID")));
}

// Opening and creating have separate results because a name that cannot be created may still count
// as merely missing when it is opened.
struct PathCase {
    const char* what;
    std::u16string path;
    LSTATUS open;  // on an empty registry
    LSTATUS create;
};

class SubkeyPathTest : public RegistryKeyTest, public ::testing::WithParamInterface<PathCase> {};

TEST_P(SubkeyPathTest, FollowsTheRulesForNames) {
    HKEY key = nullptr;
    // The open comes first, while the registry is still empty. After the creation a valid path
    // would be found.
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, GetParam().path.c_str(), 0, KEY_READ, &key),
              GetParam().open);
    EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, GetParam().path.c_str(), 0, nullptr, 0, KEY_READ,
                              nullptr, &key, nullptr),
              GetParam().create);
    if (GetParam().create == ERROR_SUCCESS) {
        EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
        // The path that created the key must also find it in the same spelling, including one with
        // a trailing backslash.
        EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, GetParam().path.c_str(), 0, KEY_READ, &key),
                  ERROR_SUCCESS);
        RegCloseKey(key);
    } else {
        // For an empty name inside the path, "Software" in front of it is valid, so this also
        // catches a path made only in part.
        EXPECT_TRUE(SubkeyNames(HKEY_CURRENT_USER).empty()) << "nothing was made";
    }
}

// Misplaced backslashes are refused by both calls, except for a single one at the end, which is
// accepted. Bad characters and overlong names matter only to creation: 255 units pass and 256 do
// not. A surrogate is valid only as half of a pair, as in U+1F3B5, which takes two units.
INSTANTIATE_TEST_SUITE_P(
    Paths, SubkeyPathTest,
    ::testing::Values(
        PathCase{"LeadingBackslash", W("\\Software"), ERROR_BAD_PATHNAME, ERROR_BAD_PATHNAME},
        PathCase{"EmptyNameInside", W("Software\\\\Kestrow"), ERROR_BAD_PATHNAME,
                 ERROR_BAD_PATHNAME},
        PathCase{"TrailingBackslash", W("Software\\Kestrow\\"), ERROR_FILE_NOT_FOUND,
                 ERROR_SUCCESS},
        PathCase{"ControlCharacter", W("Soft\nware"), ERROR_FILE_NOT_FOUND,
                 ERROR_INVALID_PARAMETER},
        PathCase{"UnpairedSurrogate", std::u16string(W("Key")) + char16_t(0xD800),
                 ERROR_FILE_NOT_FOUND, ERROR_INVALID_PARAMETER},
        PathCase{"PairedSurrogates", W("Key\U0001F3B5"), ERROR_FILE_NOT_FOUND, ERROR_SUCCESS},
        PathCase{"LongestName", std::u16string(255, u'k'), ERROR_FILE_NOT_FOUND, ERROR_SUCCESS},
        PathCase{"NameTooLong", std::u16string(256, u'k'), ERROR_FILE_NOT_FOUND,
                 ERROR_INVALID_PARAMETER}),
    [](const ::testing::TestParamInfo<PathCase>& info) { return info.param.what; });

// The power monitor reads the registry on its own thread while the graph's
// threads use it too.
TEST_F(RegistryKeyTest, ThreadsShareTheRegistrySafely) {
    constexpr int kThreads = 4, kValues = 50;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // `t` is captured by value, since the loop changes it while the thread may still be
        // starting.
        threads.emplace_back([t] {
            // Each thread has a key of its own, so every read must return exactly what that thread
            // just wrote. What they share is the path above it, which they may all try to create
            // at the same moment.
            const std::u16string path = W("Software\\Threads\\T") + Wide(std::to_string(t));
            for (int i = 0; i < kValues; ++i) {
                const HKEY key = CreateKey(HKEY_CURRENT_USER, path);
                SetValue(key, Wide("V" + std::to_string(i)), REG_DWORD, DwordData(i));
                RegCloseKey(key);
                EXPECT_EQ(QueryValue(HKEY_CURRENT_USER, path, Wide("V" + std::to_string(i))).data,
                          DwordData(i));
            }
        });
    }
    // All threads must finish before the count, and before `threads` is destroyed, as destroying a
    // joinable thread ends the program.
    for (std::thread& thread : threads) thread.join();
    const HKEY parent = CreateKey(HKEY_CURRENT_USER, W("Software\\Threads"));
    // Four subkeys, T0 to T3, under one parent show that racing creations of "Software\Threads"
    // did not replace each other's tree.
    EXPECT_EQ(SubkeyNames(parent).size(), static_cast<std::size_t>(kThreads));
    RegCloseKey(parent);
}

}  // namespace
