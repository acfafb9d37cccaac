// LoadLibraryW, FreeLibrary and GetProcAddress with the probe libraries:
// DllMain's calls and their order around the library's static objects.
#include <windows.h>

#include <dlfcn.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include <gtest/gtest.h>

#include "module_test_support.h"

namespace {

using Events = std::vector<std::string>;

// Loads probe libraries through the Windows calls and compares a journal of construction, DllMain
// and destruction events with the exact order expected. Set-up empties the journal and lets attach
// succeed again, since both settings would otherwise carry over from the test before. The tests
// that load a library also free it, because one left loaded would not be constructed again and the
// next journal would lack its first events. Failed loads run as parameterised cases, and the
// process-exit case runs in a child process.
class ModuleLoadTest : public ::testing::Test {
  protected:
    void SetUp() override {
        Journal().clear();
        SetAttachAnswer(TRUE);
    }
};

TEST_F(ModuleLoadTest, AttachFollowsConstructionAndDetachPrecedesDestruction) {
    const HMODULE module = LoadLibraryW(Wide(kStampedProbe).c_str());
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(JournalEvents(),
              (Events{"stamped construct", "stamped DllMain(DLL_PROCESS_ATTACH, null)"}));
    // Entry 0 is the construction and entry 1 the attach call, which must already receive the
    // handle that LoadLibraryW returns only later.
    EXPECT_EQ(Journal()[1].instance, module);
    EXPECT_EQ(Journal()[1].fileName, Wide(kStampedProbe)) << "GetModuleFileNameW inside DllMain";

    ASSERT_TRUE(FreeLibrary(module));
    EXPECT_EQ(JournalEvents(),
              (Events{"stamped construct", "stamped DllMain(DLL_PROCESS_ATTACH, null)",
                      "stamped DllMain(DLL_PROCESS_DETACH, null)", "stamped destruct"}));
    // The library is gone by now; its handle serves only as a value to compare.
    EXPECT_EQ(Journal()[2].instance, module);
}

TEST_F(ModuleLoadTest, EachLoadTakesAReferenceAndOnlyTheLastFreeDetaches) {
    const HMODULE first = LoadLibraryW(Wide(kStampedProbe).c_str());
    const HMODULE second = LoadLibraryW(Wide(kStampedProbe).c_str());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(second, first);
    EXPECT_EQ(JournalEvents(),
              (Events{"stamped construct", "stamped DllMain(DLL_PROCESS_ATTACH, null)"}));

    ASSERT_TRUE(FreeLibrary(first));
    EXPECT_EQ(JournalEvents().size(), 2u) << "a reference is left";
    EXPECT_EQ(ModuleFileName(first), kStampedProbe) << "still loaded";

    // Both loads gave the same handle, so freeing it twice gives back both references.
    ASSERT_TRUE(FreeLibrary(first));
    EXPECT_EQ(JournalEvents().back(), "stamped destruct");

    // Clearing the error first shows that the code checked below was set by this call.
    SetLastError(0);
    EXPECT_FALSE(FreeLibrary(first)) << "no reference is left";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
}

TEST_F(ModuleLoadTest, TheHandleIsTheLoadBaseAndFindsTheExports) {
    const HMODULE module = LoadLibraryW(Wide(kStampedProbe).c_str());
    ASSERT_NE(module, nullptr);
    // The literal is split because E is a hex digit and would otherwise be read as part of the
    // \x7F escape.
    EXPECT_EQ(std::memcmp(module,
                          "\x7F"
                          "ELF",
                          4),
              0)
        << "the ELF header is mapped at the handle";

    const auto answer = ExportAs<int (*)()>(GetProcAddress(module, "ModuleProbeAnswer"));
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer(), 42);
    Dl_info info{};
    ASSERT_NE(dladdr(reinterpret_cast<void*>(answer), &info), 0);
    EXPECT_EQ(info.dli_fbase, static_cast<void*>(module)) << "the loader's own idea of the base";

    SetLastError(0);
    EXPECT_EQ(GetProcAddress(module, "NoSuchExport"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
    // Windows takes a name pointer with such a small value as an ordinal, so 1 must be refused
    // without being read as a string.
    EXPECT_EQ(GetProcAddress(module, reinterpret_cast<LPCSTR>(1)), nullptr)
        << "ordinals do not exist here";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
    EXPECT_TRUE(DisableThreadLibraryCalls(module));
    ASSERT_TRUE(FreeLibrary(module));
}

TEST_F(ModuleLoadTest, ARefusedAttachIsFollowedByDetachAndTheLibraryGoes) {
    SetAttachAnswer(FALSE);
    SetLastError(0);
    // Detach and unloading happen inside this call: no handle comes back, so there is nothing for
    // the caller to free.
    EXPECT_EQ(LoadLibraryW(Wide(kStampedProbe).c_str()), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DLL_INIT_FAILED));
    EXPECT_EQ(JournalEvents(),
              (Events{"stamped construct", "stamped DllMain(DLL_PROCESS_ATTACH, null)",
                      "stamped DllMain(DLL_PROCESS_DETACH, null)", "stamped destruct"}));
    // GetModuleHandleW finds only loaded modules and loads nothing itself, so null confirms the
    // unload.
    EXPECT_EQ(GetModuleHandleW(Wide(kStampedProbe).c_str()), nullptr);
}

// The dependency's DllMain is reachable through the library's dlsym scope;
// it must neither be called nor handed out as the library's own.
TEST_F(ModuleLoadTest, ALibraryWithoutDllMainGetsNoCallAndNoneOfItsDependency) {
    const HMODULE module = LoadLibraryW(Wide(kBareProbe).c_str());
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(JournalEvents(), (Events{"plain construct"}))
        << "the dependency is loaded, its DllMain is not called";

    SetLastError(0);
    EXPECT_EQ(GetProcAddress(module, "DllMain"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
    // An export of the library's own still resolves, so the null above is no general lookup
    // failure.
    const auto answer = ExportAs<int (*)()>(GetProcAddress(module, "ModuleProbeBareAnswer"));
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer(), 43);

    ASSERT_TRUE(FreeLibrary(module));
    EXPECT_EQ(JournalEvents(), (Events{"plain construct", "plain destruct"}));
}

TEST_F(ModuleLoadTest, ARelativePathLoadsAsAFullPath) {
    const std::filesystem::path probe(kStampedProbe);
    const std::filesystem::path before = std::filesystem::current_path();
    // The working folder becomes the one two levels up: for /a/b/probe.so it is /a, and the
    // relative path is ./b/probe.so.
    std::filesystem::current_path(probe.parent_path().parent_path());
    const std::string relative =
        "./" + probe.parent_path().filename().string() + "/" + probe.filename().string();
    const HMODULE module = LoadLibraryW(Wide(relative).c_str());
    // Restored before the assertion, which returns on failure and would leave later tests in the
    // wrong folder.
    std::filesystem::current_path(before);
    ASSERT_NE(module, nullptr);
    // The working folder has changed back by now, so the full path cannot come from joining the
    // relative one to it here.
    EXPECT_EQ(ModuleFileName(module), kStampedProbe);
    ASSERT_TRUE(FreeLibrary(module));
}

struct LoadFailure {
    const char* what;
    std::string path;
    DWORD error;
};

class LoadFailureTest : public ::testing::TestWithParam<LoadFailure> {};

TEST_P(LoadFailureTest, GivesNoHandleAndSaysWhy) {
    SetLastError(0);
    EXPECT_EQ(LoadLibraryW(Wide(GetParam().path).c_str()), nullptr);
    EXPECT_EQ(GetLastError(), GetParam().error);
}

// A file that exists but is no library gives the same error as a missing one; an empty name counts
// as a bad argument.
INSTANTIATE_TEST_SUITE_P(
    Files, LoadFailureTest,
    ::testing::Values(LoadFailure{"missing", kStampedProbe + ".missing", ERROR_MOD_NOT_FOUND},
                      LoadFailure{"not a library", std::string(TAVIK_SOURCE_DIR) + "/README.md",
                                  ERROR_MOD_NOT_FOUND},
                      LoadFailure{"empty name", "", ERROR_INVALID_PARAMETER}),
    [](const ::testing::TestParamInfo<LoadFailure>& info) {
        std::string name = info.param.what;
        // Test names may hold only letters, digits and underscores, so "not a library" becomes
        // not_a_library. The cast matters because isalnum is undefined for negative char values.
        for (char& c : name) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return name;
    });

TEST(ModuleExitTest, LibrariesStillLoadedAtExitGetTheirDetachBeforeTheirDestructors) {
    // The child echoes its journal before loading, so that the construction reaches the stderr
    // text being matched. The library is never freed: std::exit triggers the detach, whose last
    // argument is then set, where FreeLibrary passes null.
    EXPECT_EXIT(
        {
            EchoJournalToStderr();
            LoadLibraryW(Wide(kStampedProbe).c_str());
            std::exit(0);
        },
        ::testing::ExitedWithCode(0),
        "stamped construct\nstamped DllMain\\(DLL_PROCESS_ATTACH, null\\)\n"
        "stamped DllMain\\(DLL_PROCESS_DETACH, set\\)\nstamped destruct\n");
}

}  // namespace
