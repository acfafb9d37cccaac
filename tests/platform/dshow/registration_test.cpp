// AMovieDllRegisterServer2 through a real module: DllRegisterServer writes
// the class keys, then lets each class register itself through IAMovieSetup
// by COM activation of the module; DllUnregisterServer undoes both.
#include <gtest/gtest.h>
#include <objbase.h>
#include <windows.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "log_capture.h"
#include "pal/fault.h"
#include "pal/registry_store.h"
#include "registration_module.h"

namespace tavik::test {
namespace {

using Exported = HRESULT(STDAPICALLTYPE*)();

Exported Export(HMODULE module, const char* name) {
    // FARPROC stands for any function; the export's own type is known here.
    return reinterpret_cast<Exported>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

LPCWSTR Wide(const std::u16string& text) {
    return reinterpret_cast<LPCWSTR>(text.c_str());
}

std::u16string ClassKey(const GUID& clsid) {
    WCHAR text[39];
    EXPECT_EQ(StringFromGUID2(clsid, text, 39), 39);
    return u"CLSID\\" + std::u16string(reinterpret_cast<const char16_t*>(text));
}

bool KeyExists(const std::u16string& path) {
    HKEY hkey = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, Wide(path), 0, KEY_READ, &hkey) != ERROR_SUCCESS) {
        return false;
    }
    RegCloseKey(hkey);
    return true;
}

std::optional<std::u16string> ReadString(const std::u16string& path, LPCWSTR valueName) {
    HKEY hkey = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, Wide(path), 0, KEY_READ, &hkey) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    WCHAR data[MAX_PATH + 1] = {};
    DWORD cb = sizeof(data) - sizeof(WCHAR);
    DWORD type = REG_NONE;
    const LONG lr =
        RegQueryValueExW(hkey, valueName, nullptr, &type, reinterpret_cast<BYTE*>(data), &cb);
    RegCloseKey(hkey);
    if (lr != ERROR_SUCCESS || type != REG_SZ) {
        return std::nullopt;
    }
    // Stored with its terminator.
    EXPECT_EQ(cb % sizeof(WCHAR), 0u);
    EXPECT_EQ(data[cb / sizeof(WCHAR) - 1], 0);
    return std::u16string(reinterpret_cast<const char16_t*>(data));
}

std::vector<std::u16string> Subkeys(const std::u16string& path) {
    std::vector<std::u16string> names;
    HKEY hkey = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, Wide(path), 0, KEY_READ, &hkey) != ERROR_SUCCESS) {
        return names;
    }
    for (DWORD i = 0;; ++i) {
        WCHAR name[MAX_PATH];
        DWORD cch = MAX_PATH;
        if (RegEnumKeyExW(hkey, i, name, &cch, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS) {
            break;
        }
        names.emplace_back(reinterpret_cast<const char16_t*>(name));
    }
    RegCloseKey(hkey);
    return names;
}

class RegistrationTest : public ::testing::Test {
  protected:
    void SetUp() override {
        pal::registry::UseMemory();
        m_module = LoadLibraryW(Wide(ToUtf16(DSHOW_REGISTRATION_MODULE)));
        ASSERT_NE(m_module, nullptr);
        WCHAR path[MAX_PATH];
        ASSERT_GT(GetModuleFileNameW(m_module, path, MAX_PATH), 0u);
        m_modulePath = reinterpret_cast<const char16_t*>(path);
        m_register = Export(m_module, "DllRegisterServer");
        m_unregister = Export(m_module, "DllUnregisterServer");
        m_canUnload = Export(m_module, "DllCanUnloadNow");
        ASSERT_NE(m_register, nullptr);
        ASSERT_NE(m_unregister, nullptr);
        ASSERT_NE(m_canUnload, nullptr);
    }
    void TearDown() override {
        FreeLibrary(m_module);
        unsetenv(kCreationFailureVariable);
        pal::fault::Reset();
    }

    // The three values of each class after a registration.
    void ExpectRegistered(const GUID& clsid, const std::u16string& name) {
        const std::u16string key = ClassKey(clsid);
        EXPECT_EQ(ReadString(key, nullptr), name);
        EXPECT_EQ(ReadString(key + u"\\InprocServer32", nullptr), m_modulePath);
        EXPECT_EQ(ReadString(key + u"\\InprocServer32", W("ThreadingModel")), u"Both");
        EXPECT_EQ(Subkeys(key), std::vector<std::u16string>{u"InprocServer32"});
    }

    void ExpectAllRegistered() {
        ExpectRegistered(kSetupFilterClsid, u"Setup filter");
        ExpectRegistered(kPlainObjectClsid, u"Plain object");
        ExpectRegistered(kOwnedObjectClsid, u"Owned object");
        // Nothing else: no filter mapper entries, no other classes.
        EXPECT_EQ(Subkeys(u"").size(), 1u);
        EXPECT_EQ(Subkeys(u"CLSID").size(), 3u);
    }

    HMODULE m_module = nullptr;
    std::u16string m_modulePath;
    Exported m_register = nullptr;
    Exported m_unregister = nullptr;
    Exported m_canUnload = nullptr;
};

std::vector<std::u16string> SetupCalls(const LogCapture& log) {
    return log.Raw();
}

TEST_F(RegistrationTest, WritesTheClassKeysAndLetsTheFilterSetItselfUp) {
    LogCapture log;
    // The setup filter's own answer, S_FALSE: it has no setup data.
    EXPECT_EQ(m_register(), S_FALSE);
    ExpectAllRegistered();
    EXPECT_EQ(SetupCalls(log), (std::vector<std::u16string>{u"Unregister", u"Register"}));
    // The instance made for the setup is gone, and COM has let go of the module.
    EXPECT_EQ(m_canUnload(), S_OK);
}

TEST_F(RegistrationTest, RegisteringTwiceLeavesTheSameKeys) {
    ASSERT_EQ(m_register(), S_FALSE);
    EXPECT_EQ(m_register(), S_FALSE);
    ExpectAllRegistered();
}

TEST_F(RegistrationTest, UnregisteringRemovesTheClassKeysAgainAndAgain) {
    ASSERT_EQ(m_register(), S_FALSE);
    // A deeper tree goes as well.
    HKEY hkey = nullptr;
    const std::u16string deeper = ClassKey(kSetupFilterClsid) + u"\\InprocServer32\\Extra\\Deeper";
    ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, Wide(deeper), 0, nullptr, REG_OPTION_NON_VOLATILE,
                              KEY_WRITE, nullptr, &hkey, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(hkey);

    LogCapture log;
    EXPECT_EQ(m_unregister(), S_OK);
    EXPECT_EQ(SetupCalls(log), std::vector<std::u16string>{u"Unregister"});
    for (const GUID* clsid : {&kSetupFilterClsid, &kPlainObjectClsid, &kOwnedObjectClsid}) {
        EXPECT_FALSE(KeyExists(ClassKey(*clsid)));
    }
    // A class no longer registered has nothing left to undo.
    EXPECT_EQ(m_unregister(), S_OK);
}

TEST_F(RegistrationTest, ACallerInAnotherApartmentKeepsItsCom) {
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    EXPECT_EQ(m_register(), S_FALSE);
    // Registration could not initialise COM its own way, so it did not
    // uninitialise it either: the caller's initialisation is still there.
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_FALSE);
    CoUninitialize();
    CoUninitialize();
}

TEST_F(RegistrationTest, AClassThatCannotBeCreatedEndsTheRegistration) {
    setenv(kCreationFailureVariable, "80070005", 1);  // E_ACCESSDENIED
    EXPECT_EQ(m_register(), E_ACCESSDENIED);
    // The keys written before the failure stay.
    EXPECT_TRUE(KeyExists(ClassKey(kSetupFilterClsid)));
    EXPECT_EQ(m_unregister(), E_ACCESSDENIED);
    EXPECT_TRUE(KeyExists(ClassKey(kSetupFilterClsid)));
}

TEST_F(RegistrationTest, ARegistryThatCannotBeWrittenFailsTheRegistration) {
    // The first class key is created, its name cannot be written.
    pal::fault::FailNth(pal::fault::Site::RegistryWrite, 2);
    EXPECT_EQ(m_register(), HRESULT_FROM_WIN32(ERROR_CANTWRITE));
    EXPECT_FALSE(KeyExists(ClassKey(kPlainObjectClsid)));
}

TEST_F(RegistrationTest, AKeyThatCannotBeDeletedFailsTheUnregistration) {
    ASSERT_EQ(m_register(), S_FALSE);
    pal::fault::FailNth(pal::fault::Site::RegistryWrite, 1);
    EXPECT_EQ(m_unregister(), HRESULT_FROM_WIN32(ERROR_CANTWRITE));
    // The next try finishes the job.
    EXPECT_EQ(m_unregister(), S_OK);
    EXPECT_FALSE(KeyExists(ClassKey(kOwnedObjectClsid)));
}

}  // namespace
}  // namespace tavik::test
