// GetModuleHandleW and GetModuleFileNameW for the program, for a library it
// links and for one it loads, and Windows' rule for a short buffer.
#include <windows.h>

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include <gtest/gtest.h>
#include <widetext.h>

#include "module_test_support.h"

namespace {

// Looks modules up by handle and by name and compares the paths that come back. The tests share
// the process's list of loaded modules and the thread's last error. Where an error code is
// checked, most tests first set it to 0, so a value left by an earlier call cannot pass for the
// expected one. Paths are compared with equivalent() where a different spelling of the same file
// is fine, and as exact strings where the spelling itself must survive.
TEST(ModuleFileNameTest, NullMeansTheProgram) {
    const HMODULE program = GetModuleHandleW(nullptr);
    ASSERT_NE(program, nullptr);
    // The handle is the address of the program's mapped image, so the file's first four bytes can
    // be read through it. The literal is split because \x7F would otherwise take the E as another
    // hex digit.
    EXPECT_EQ(std::memcmp(program,
                          "\x7F"
                          "ELF",
                          4),
              0);
    EXPECT_TRUE(std::filesystem::equivalent(ModuleFileName(nullptr), kTestProgram));
    EXPECT_EQ(ModuleFileName(program), ModuleFileName(nullptr));
}

TEST(ModuleFileNameTest, ALinkedLibraryIsFoundByFileNameAndByPath) {
    const std::string fileName = std::filesystem::path(kPlatformLibrary).filename().string();
    const HMODULE byName = GetModuleHandleW(Wide(fileName).c_str());
    ASSERT_NE(byName, nullptr);
    EXPECT_TRUE(std::filesystem::equivalent(ModuleFileName(byName), kPlatformLibrary));
    EXPECT_EQ(GetModuleHandleW(Wide(kPlatformLibrary).c_str()), byName);
    EXPECT_NE(byName, GetModuleHandleW(nullptr));
}

TEST(ModuleFileNameTest, ALoadedLibraryIsFoundUntilItIsFreed) {
    const HMODULE module = LoadLibraryW(Wide(kPlainProbe).c_str());
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(ModuleFileName(module), kPlainProbe);
    EXPECT_EQ(
        GetModuleHandleW(Wide(std::filesystem::path(kPlainProbe).filename().string()).c_str()),
        module);
    // This gives back the reference LoadLibraryW took. The lookup below fails only if nothing else
    // in the process still holds the library.
    ASSERT_TRUE(FreeLibrary(module));

    SetLastError(0);
    EXPECT_EQ(GetModuleHandleW(Wide(kPlainProbe).c_str()), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
}

// A folder whose name is not UTF-8: its bytes travel as lone surrogates
// U+DC80..U+DCFF, into LoadLibraryW and GetModuleHandleW and back out of
// GetModuleFileNameW and the version functions.
TEST(ModuleFileNameTest, APathThatIsNotUtf8LoadsAndComesBackAsItWas) {
    // The process id keeps test programs that run at the same time out of each other's folder.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("tavik-caf\xE9-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    const std::filesystem::path copy = folder / "libprobe.so";
    std::filesystem::copy_file(kStampedProbe, copy,
                               std::filesystem::copy_options::overwrite_existing);
    // The expected name is spelled out by hand instead of being converted from the folder's bytes:
    // byte 0xE9 becomes 0xDC00 + 0xE9 = U+DCE9.
    const std::u16string wide = Wide(folder.parent_path().string()) + u"/tavik-caf\xDCE9-" +
                                Wide(std::to_string(getpid())) + u"/libprobe.so";
    const HMODULE module = LoadLibraryW(wide.c_str());
    ASSERT_NE(module, nullptr);
    WCHAR path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(module, path, MAX_PATH);
    EXPECT_EQ(std::u16string(path, length), wide);
    EXPECT_EQ(GetModuleHandleW(wide.c_str()), module);
    DWORD handle = 0;
    EXPECT_GT(GetFileVersionInfoSizeW(wide.c_str(), &handle), 0u);
    EXPECT_TRUE(FreeLibrary(module));
    // A surrogate that stands for no byte names no file.
    EXPECT_EQ(LoadLibraryW(W("/tmp/\xD800/libprobe.so")), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
    std::filesystem::remove_all(folder);
}

TEST(ModuleFileNameTest, AnUnknownModuleGivesZeroAndAnError) {
    int local = 0;
    // One value is a readable stack address inside no library's image, the other a bare low
    // number.
    for (HMODULE unknown : {reinterpret_cast<HMODULE>(&local), reinterpret_cast<HMODULE>(0x1000)}) {
        WCHAR path[MAX_PATH] = {W('x')};
        SetLastError(0);
        EXPECT_EQ(GetModuleFileNameW(unknown, path, MAX_PATH), 0u);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
        SetLastError(0);
        EXPECT_FALSE(DisableThreadLibraryCalls(unknown));
        EXPECT_EQ(GetProcAddress(unknown, "ModuleProbeAnswer"), nullptr);
    }
    EXPECT_EQ(GetModuleHandleW(W("libno-such-library.so")), nullptr);
}

// The buffer sizes around the path's length: Windows cuts the path to the
// buffer with a terminator, answers the buffer's size and sets the error.
TEST(ModuleFileNameTest, AShortBufferGetsTheCutPathAndAnError) {
    const HMODULE module = GetModuleHandleW(Wide(kPlatformLibrary).c_str());
    ASSERT_NE(module, nullptr);
    WCHAR whole[MAX_PATH];
    const DWORD length = GetModuleFileNameW(module, whole, MAX_PATH);
    // The bounds make the cases below meaningful: sizes 1 and 2 must really cut the path, and the
    // reference copy must itself be whole.
    ASSERT_GT(length, 2u);
    ASSERT_LT(length, static_cast<DWORD>(MAX_PATH));

    struct Case {
        DWORD size;
        DWORD result;
        DWORD error;  // 0: unchanged
    };
    // Sizes length and length + 1 both answer length, yet the first has lost the last character to
    // the terminator; the error alone tells them apart.
    for (const Case c :
         {Case{1, 1, ERROR_INSUFFICIENT_BUFFER}, Case{2, 2, ERROR_INSUFFICIENT_BUFFER},
          Case{length, length, ERROR_INSUFFICIENT_BUFFER}, Case{length + 1, length, 0},
          Case{length + 2, length, 0}}) {
        SCOPED_TRACE(c.size);
        // One unit more than the size passed in serves as a guard.
        std::u16string buffer(c.size + 1, u'#');
        SetLastError(0);
        EXPECT_EQ(GetModuleFileNameW(module, buffer.data(), c.size), c.result);
        EXPECT_EQ(GetLastError(), c.error);
        // Size 1 keeps 0 characters, just the terminator; length + 2 keeps the whole path.
        const DWORD kept = std::min(length, c.size - 1);
        EXPECT_EQ(buffer.substr(0, kept), std::u16string(whole, kept));
        EXPECT_EQ(buffer[kept], u'\0');
        EXPECT_EQ(buffer[c.size], u'#') << "nothing is written past the buffer";
    }
    SetLastError(0);
    // Size 0 stands outside the loop: there is no room even for a terminator, and c.size - 1 would
    // wrap around.
    EXPECT_EQ(GetModuleFileNameW(module, whole, 0), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
}

}  // namespace
