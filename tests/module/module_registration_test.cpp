// The module's registration exports and the class keys they leave behind,
// in a registry that holds nothing else.
#include <gtest/gtest.h>
#include <streams.h>

#include <optional>
#include <string>
#include <vector>

#include "log_capture.h"
#include "module_fixture.h"
#include "pal/registry_store.h"

namespace tavik::test {
namespace {

// The class keys under HKEY_CLASSES_ROOT.
std::optional<std::string> ReadString(const std::u16string& key, LPCWSTR valueName) {
    HKEY hkey = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, Wide(key), 0, KEY_READ, &hkey) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    // The buffer is zeroed and one WCHAR longer than the size offered in cb, so the text ends in a
    // terminator even if the value was stored without one.
    WCHAR data[MAX_PATH + 1] = {};
    DWORD cb = sizeof(data) - sizeof(WCHAR);
    DWORD type = REG_NONE;
    const LONG lr =
        RegQueryValueExW(hkey, valueName, nullptr, &type, reinterpret_cast<BYTE*>(data), &cb);
    RegCloseKey(hkey);
    // A missing key, a missing value and a value of another type all come back as nullopt, which
    // never equals an expected string.
    if (lr != ERROR_SUCCESS || type != REG_SZ) return std::nullopt;
    // Counted with the terminator.
    EXPECT_EQ(cb, (std::char_traits<char16_t>::length(reinterpret_cast<char16_t*>(data)) + 1) *
                      sizeof(WCHAR));
    return ToUtf8(reinterpret_cast<const char16_t*>(data));
}

// A key that cannot be opened gives the same empty list as a key without subkeys, so the
// unregistering test passes whether CLSID itself stays or goes.
std::vector<std::string> Subkeys(const std::u16string& key) {
    std::vector<std::string> names;
    HKEY hkey = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, Wide(key), 0, KEY_READ, &hkey) != ERROR_SUCCESS) {
        return names;
    }
    WCHAR name[MAX_PATH];
    // The number of names found so far is the index of the next one. RegEnumKeyExW overwrites cch
    // with the length it returned, so it must be set back to the full capacity before each call.
    for (DWORD cch = MAX_PATH; RegEnumKeyExW(hkey, static_cast<DWORD>(names.size()), name, &cch,
                                             nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
         cch = MAX_PATH) {
        names.push_back(ToUtf8(reinterpret_cast<const char16_t*>(name)));
    }
    RegCloseKey(hkey);
    return names;
}

class RegistrationTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // This comes before the module is loaded and registers anything, because ExpectRegistered
        // lists the whole root and would fail on keys from elsewhere.
        pal::registry::UseMemory();
        m_module = LoadLibraryW(Wide(ToUtf16(TAVIK_SOURCE_MODULE)));
        ASSERT_NE(m_module, nullptr);
        WCHAR path[MAX_PATH];
        ASSERT_GT(GetModuleFileNameW(m_module, path, MAX_PATH), 0u);
        // The path is taken as the loader reports it, since ExpectRegistered compares it letter
        // for letter with the InprocServer32 value.
        m_modulePath = ToUtf8(reinterpret_cast<const char16_t*>(path));
        using Registration = HRESULT(STDAPICALLTYPE*)();
        m_register = Export<Registration>(m_module, "DllRegisterServer");
        m_unregister = Export<Registration>(m_module, "DllUnregisterServer");
        // A fatal failure here keeps the test body from running, so the tests call both pointers
        // without checking them.
        ASSERT_NE(m_register, nullptr);
        ASSERT_NE(m_unregister, nullptr);
    }
    void TearDown() override { FreeLibrary(m_module); }

    // The three values, the one subkey, and nothing else in the registry.
    void ExpectRegistered() {
        const std::u16string key = kClassKey;
        EXPECT_EQ(ReadString(key, nullptr), "Kestrow Tavik Source Filter");
        EXPECT_EQ(ReadString(key + u"\\InprocServer32", nullptr), m_modulePath);
        EXPECT_EQ(ReadString(key + u"\\InprocServer32", W("ThreadingModel")), "Both");
        // Whole lists are compared, so an extra subkey fails as surely as a missing one.
        EXPECT_EQ(Subkeys(key), std::vector<std::string>{"InprocServer32"});
        EXPECT_EQ(Subkeys(u"CLSID"),
                  std::vector<std::string>{"{2CB115C3-C92A-489E-95FB-02B1358D4C30}"});
        // No filter-mapper entries: the filter has no setup data.
        EXPECT_EQ(Subkeys(u""), std::vector<std::string>{"CLSID"});
    }

    HMODULE m_module = nullptr;
    std::string m_modulePath;
    HRESULT(STDAPICALLTYPE* m_register)() = nullptr;
    HRESULT(STDAPICALLTYPE* m_unregister)() = nullptr;
};

TEST_F(RegistrationTest, RegisteringWritesTheClassKeysAndComThenMakesTheFilter) {
    LogCapture log;
    // The filter made for the setup step enters and leaves the table unnoticed.
    EXPECT_EQ(m_register(), S_FALSE);
    EXPECT_EQ(log.Lines(), Lines{});
    ExpectRegistered();

    // S_OK, not S_FALSE, means COM was not yet initialized on this thread; the CoUninitialize
    // below balances it.
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    IBaseFilter* pFilter = nullptr;
    EXPECT_EQ(CoCreateInstance(kSourceClsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                               reinterpret_cast<void**>(&pFilter)),
              S_OK);
    ASSERT_NE(pFilter, nullptr);
    CLSID clsid = {};
    EXPECT_EQ(pFilter->GetClassID(&clsid), S_OK);
    EXPECT_TRUE(IsEqualCLSID(clsid, kSourceClsid));
    // The filter's code lives in the module, so it is released before COM shuts down and before
    // TearDown gives up the fixture's own hold on the library.
    pFilter->Release();
    CoUninitialize();
}

TEST_F(RegistrationTest, RegisteringTwiceLeavesTheSameKeys) {
    ASSERT_EQ(m_register(), S_FALSE);
    EXPECT_EQ(m_register(), S_FALSE);
    ExpectRegistered();
}

TEST_F(RegistrationTest, UnregisteringRemovesTheClassKeyAgainAndAgain) {
    ASSERT_EQ(m_register(), S_FALSE);
    EXPECT_EQ(m_unregister(), S_OK);
    EXPECT_EQ(Subkeys(u"CLSID"), std::vector<std::string>{});
    // Removing a class key that is already gone still counts as success.
    EXPECT_EQ(m_unregister(), S_OK);
    EXPECT_EQ(Subkeys(u"CLSID"), std::vector<std::string>{});
}

}  // namespace
}  // namespace tavik::test
