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

// The journal and the attach answer are shared by the whole process, so they are set back before
// each test. A test must also free what it loads: a library still loaded would not be constructed
// or attached again, and the next test's journal would lack those events.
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
    // Entry 0 is the constructor's, which records no instance; entry 1 is the attach, whose
    // instance must be the handle LoadLibraryW returns later.
    EXPECT_EQ(Journal()[1].instance, module);
    EXPECT_EQ(Journal()[1].fileName, Wide(kStampedProbe)) << "GetModuleFileNameW inside DllMain";

    ASSERT_TRUE(FreeLibrary(module));
    EXPECT_EQ(JournalEvents(),
              (Events{"stamped construct", "stamped DllMain(DLL_PROCESS_ATTACH, null)",
                      "stamped DllMain(DLL_PROCESS_DETACH, null)", "stamped destruct"}));
    // The detach is entry 2, and it must carry the same handle as the attach did.
    EXPECT_EQ(Journal()[2].instance, module);
}

TEST_F(ModuleLoadTest, EachLoadTakesAReferenceAndOnlyTheLastFreeDetaches) {
    const HMODULE first = LoadLibraryW(Wide(kStampedProbe).c_str());
    const HMODULE second = LoadLibraryW(Wide(kStampedProbe).c_str());
    ASSERT_NE(first, nullptr);
    // The second load gives the same handle and adds a reference, without a new construct or
    // attach in the journal.
    EXPECT_EQ(second, first);
    EXPECT_EQ(JournalEvents(),
              (Events{"stamped construct", "stamped DllMain(DLL_PROCESS_ATTACH, null)"}));

    ASSERT_TRUE(FreeLibrary(first));
    EXPECT_EQ(JournalEvents().size(), 2u) << "a reference is left";
    EXPECT_EQ(ModuleFileName(first), kStampedProbe) << "still loaded";

    // The count goes from 2 to 1 to 0 over the two frees, and only this one unloads. From here on
    // the handle is just a number to be refused.
    ASSERT_TRUE(FreeLibrary(first));
    EXPECT_EQ(JournalEvents().back(), "stamped destruct");

    SetLastError(0);
    EXPECT_FALSE(FreeLibrary(first)) << "no reference is left";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
}

TEST_F(ModuleLoadTest, TheHandleIsTheLoadBaseAndFindsTheExports) {
    const HMODULE module = LoadLibraryW(Wide(kStampedProbe).c_str());
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(std::memcmp(module,
                          "\x7F"
                          "ELF",
                          4),
              0)
        << "the ELF header is mapped at the handle";

    const auto answer = ExportAs<int (*)()>(GetProcAddress(module, "ModuleProbeAnswer"));
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer(), 42);
    // dladdr names the base of the image that contains the function, which checks the handle
    // against a source independent of GetModuleHandleW.
    Dl_info info{};
    ASSERT_NE(dladdr(reinterpret_cast<void*>(answer), &info), 0);
    EXPECT_EQ(info.dli_fbase, static_cast<void*>(module)) << "the loader's own idea of the base";

    SetLastError(0);
    EXPECT_EQ(GetProcAddress(module, "NoSuchExport"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
    // Windows callers ask for an ordinal by passing a small number in place of the name pointer.
    // It has to be recognized by its value, since reading a string at address 1 would crash.
    EXPECT_EQ(GetProcAddress(module, reinterpret_cast<LPCSTR>(1)), nullptr)
        << "ordinals do not exist here";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
    EXPECT_TRUE(DisableThreadLibraryCalls(module));
    ASSERT_TRUE(FreeLibrary(module));
}

TEST_F(ModuleLoadTest, ARefusedAttachIsFollowedByDetachAndTheLibraryGoes) {
    // The probe's DllMain returns this answer for an attach only; its detach returns TRUE
    // regardless.
    SetAttachAnswer(FALSE);
    SetLastError(0);
    EXPECT_EQ(LoadLibraryW(Wide(kStampedProbe).c_str()), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DLL_INIT_FAILED));
    EXPECT_EQ(JournalEvents(),
              (Events{"stamped construct", "stamped DllMain(DLL_PROCESS_ATTACH, null)",
                      "stamped DllMain(DLL_PROCESS_DETACH, null)", "stamped destruct"}));
    // The failed load must leave no reference behind, or the library would still be found here.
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
    // The bare library adds 1 to the 42 it gets from the probe it links, so 43 also shows that the
    // dependency is usable although its DllMain was not called.
    const auto answer = ExportAs<int (*)()>(GetProcAddress(module, "ModuleProbeBareAnswer"));
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer(), 43);

    ASSERT_TRUE(FreeLibrary(module));
    EXPECT_EQ(JournalEvents(), (Events{"plain construct", "plain destruct"}));
}

TEST_F(ModuleLoadTest, ARelativePathLoadsAsAFullPath) {
    const std::filesystem::path probe(kStampedProbe);
    const std::filesystem::path before = std::filesystem::current_path();
    // Two levels up from the file, so that the relative path has a folder in it: for
    // /b/module/probe.so the process moves to /b and loads ./module/probe.so.
    std::filesystem::current_path(probe.parent_path().parent_path());
    const std::string relative =
        "./" + probe.parent_path().filename().string() + "/" + probe.filename().string();
    const HMODULE module = LoadLibraryW(Wide(relative).c_str());
    // The old directory comes back before the assertion, so a failed load does not leave the later
    // tests in another directory.
    std::filesystem::current_path(before);
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(ModuleFileName(module), kStampedProbe);
    ASSERT_TRUE(FreeLibrary(module));
}

// One file that cannot be loaded, with the last error it must give; `what` becomes the test's
// name.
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

INSTANTIATE_TEST_SUITE_P(
    Files, LoadFailureTest,
    ::testing::Values(LoadFailure{"missing", kStampedProbe + ".missing", ERROR_MOD_NOT_FOUND},
                      LoadFailure{"not a library", std::string(TAVIK_SOURCE_DIR) + "/README.md",
                                  ERROR_MOD_NOT_FOUND},
                      LoadFailure{"empty name", "", ERROR_INVALID_PARAMETER}),
    [](const ::testing::TestParamInfo<LoadFailure>& info) {
        // Test names may hold only letters, digits and underscores, so "not a library" becomes
        // "not_a_library". The cast matters because isalnum is undefined for negative char values.
        std::string name = info.param.what;
        for (char& c : name) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return name;
    });

// A library's own thread that holds it: freeing the library's last other
// reference leaves it loaded, and it goes, detach and all, once the thread
// frees it on its way out.
TEST_F(ModuleLoadTest, ALibrarysThreadHoldsItUntilItFreesItAndExits) {
    const HMODULE module = LoadLibraryW(Wide(kStampedProbe).c_str());
    ASSERT_NE(module, nullptr);
    using Start = HANDLE (*)(HANDLE);
    // The export takes its own reference before it creates the thread, so the library is held by
    // the time the call returns, however late the thread starts to run.
    const auto start = ExportAs<Start>(GetProcAddress(module, "ModuleProbeStartHeldThread"));
    ASSERT_NE(start, nullptr);
    // Created unsignaled, so the thread stays blocked until the test has dropped its own reference
    // and looked at the journal.
    const HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    const HANDLE thread = start(release);
    ASSERT_NE(thread, nullptr);

    // This has to come before the event is set: the test's reference goes first, which leaves the
    // thread's as the last.
    ASSERT_TRUE(FreeLibrary(module));
    EXPECT_EQ(JournalEvents().size(), 2u) << "the thread's reference is left";
    EXPECT_EQ(ModuleFileName(module), kStampedProbe) << "still loaded";

    SetEvent(release);
    // The journal has no lock, so it is read only once the thread has ended and can add nothing
    // more. The limit of ten seconds turns a stuck thread into a failure instead of a hang.
    ASSERT_EQ(WaitForSingleObject(thread, 10000), WAIT_OBJECT_0);
    DWORD exitCode = 0;
    EXPECT_TRUE(GetExitCodeThread(thread, &exitCode));
    // The probe passes 7 to FreeLibraryAndExitThread, and it must arrive although the library's
    // code is gone by then.
    EXPECT_EQ(exitCode, 7u);
    EXPECT_EQ(JournalEvents(),
              (Events{"stamped construct", "stamped DllMain(DLL_PROCESS_ATTACH, null)",
                      "stamped thread ends", "stamped DllMain(DLL_PROCESS_DETACH, null)",
                      "stamped destruct"}));
    // Entry 2 is the thread's own report, whose instance it looked up from the address of a static
    // object in the library.
    EXPECT_EQ(Journal()[2].instance, module);
    SetLastError(0);
    EXPECT_FALSE(FreeLibrary(module)) << "the thread freed the last reference";
    CloseHandle(thread);
    CloseHandle(release);
}

TEST_F(ModuleLoadTest, ModuleHandleByAddressCountsOnlyLoadedLibraries) {
    const HMODULE module = LoadLibraryW(Wide(kStampedProbe).c_str());
    ASSERT_NE(module, nullptr);
    const auto answer = GetProcAddress(module, "ModuleProbeAnswer");
    // With the from-address flag the name parameter carries any address inside the image, here
    // that of an exported function, and is not read as text.
    const auto address = reinterpret_cast<LPCWSTR>(reinterpret_cast<void*>(answer));

    HMODULE found = nullptr;
    ASSERT_TRUE(GetModuleHandleExW(
        GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
        address, &found));
    EXPECT_EQ(found, module);
    // Without the unchanged-refcount flag the call takes a reference: the load and this call make
    // 2, so the first free below unloads nothing and the second does.
    ASSERT_TRUE(GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, address, &found));
    ASSERT_TRUE(FreeLibrary(module));
    EXPECT_EQ(JournalEvents().size(), 2u) << "the reference taken by address is left";
    ASSERT_TRUE(FreeLibrary(module));
    EXPECT_EQ(JournalEvents().back(), "stamped destruct");

    // The program is never unloaded: its handle comes without a count to free.
    static const char programAnchor = 0;
    // A static variable of the test lies in the program's own image, so its address leads to the
    // program's handle.
    ASSERT_TRUE(GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                                   reinterpret_cast<LPCWSTR>(&programAnchor), &found));
    EXPECT_EQ(found, GetModuleHandleW(nullptr));

    struct Refused {
        const char* what;
        DWORD flags;
        LPCWSTR name;
        HMODULE* out;
        DWORD error;
    };
    // Each row has one thing wrong, so the error can be put down to it. A null name without the
    // address flag stands for the program and would be found, which leaves the missing out-pointer
    // or the flag as the reason to refuse.
    const Refused refused[] = {
        {"no out-pointer", 0, nullptr, nullptr, ERROR_INVALID_PARAMETER},
        {"pinning", GET_MODULE_HANDLE_EX_FLAG_PIN, nullptr, &found, ERROR_INVALID_PARAMETER},
        {"unknown flag", 0x80, nullptr, &found, ERROR_INVALID_PARAMETER},
        {"no image at the address", GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
         reinterpret_cast<LPCWSTR>(8), &found, ERROR_MOD_NOT_FOUND},
    };
    for (const Refused& r : refused) {
        SetLastError(0);
        EXPECT_FALSE(GetModuleHandleExW(r.flags, r.name, r.out)) << r.what;
        EXPECT_EQ(GetLastError(), r.error) << r.what;
    }
}

// The statement runs in a child process, whose journal the parent cannot read, so it is echoed to
// stderr and matched there as a regular expression, hence the escaped parentheses. At exit the
// reserved argument of the detach is set, while after FreeLibrary it is null; a DllMain can tell
// the two cases apart by it.
TEST(ModuleExitTest, LibrariesStillLoadedAtExitGetTheirDetachBeforeTheirDestructors) {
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
