// The version functions over files stamped by tavik_add_version_resource(),
// over files without a stamp, and over damaged copies of a stamped library.
#include <windows.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include <gtest/gtest.h>
#include <widetext.h>

#include "module_test_support.h"

namespace {

// What one file gave: size 0 means that no version was found, and then `error` holds the reason
// and `info` stays zeroed.
struct Version {
    DWORD size = 0;
    DWORD error = 0;
    VS_FIXEDFILEINFO info{};
};

// The calls in the order the filter module makes them for its version line.
Version ReadVersion(const std::string& path) {
    Version version;
    // Starts as a value other than 0, so the check below shows that the call really wrote the 0.
    DWORD handle = 0xFFFF;
    SetLastError(0);
    version.size = GetFileVersionInfoSizeW(Wide(path).c_str(), &handle);
    // Taken before any other call can change the last error.
    version.error = GetLastError();
    EXPECT_EQ(handle, 0u);
    if (version.size == 0) return version;
    std::vector<BYTE> block(version.size);
    EXPECT_TRUE(GetFileVersionInfoW(Wide(path).c_str(), 0, version.size, block.data()));
    LPVOID fixed = nullptr;
    UINT length = 0;
    EXPECT_TRUE(VerQueryValueW(block.data(), W("\\"), &fixed, &length));
    EXPECT_EQ(length, sizeof(VS_FIXEDFILEINFO));
    // `fixed` points into `block`, which is gone when the function returns, so the record is
    // copied out.
    if (fixed) std::memcpy(&version.info, fixed, sizeof version.info);
    return version;
}

// As the module's version line shows it: v1,07,1012,0.
std::string VersionText(const VS_FIXEDFILEINFO& info) {
    char text[64];
    // Each 32-bit half holds two numbers, the first in its high word. The pair 0x00020003 and
    // 0x00040005 gives v2,03,0004,5.
    std::snprintf(text, sizeof text, "v%d,%02d,%04d,%d", HIWORD(info.dwFileVersionMS),
                  LOWORD(info.dwFileVersionMS), HIWORD(info.dwFileVersionLS),
                  LOWORD(info.dwFileVersionLS));
    return text;
}

TEST(VersionTest, AStampedLibraryCarriesItsFixedFileInformation) {
    const Version version = ReadVersion(kStampedProbe);
    ASSERT_GT(version.size, 0u) << "error " << version.error;
    const VS_FIXEDFILEINFO& info = version.info;
    EXPECT_EQ(info.dwSignature, VS_FFI_SIGNATURE);
    EXPECT_EQ(info.dwStrucVersion, VS_FFI_STRUCVERSION);
    // 0x00010007 is 1 and 7. In 0x03F40000 the high word 0x03F4 is 1012 and the low word is 0.
    EXPECT_EQ(info.dwFileVersionMS, 0x00010007u);
    EXPECT_EQ(info.dwFileVersionLS, 0x03F40000u);
    EXPECT_EQ(info.dwProductVersionMS, info.dwFileVersionMS);
    EXPECT_EQ(info.dwProductVersionLS, info.dwFileVersionLS);
    EXPECT_EQ(info.dwFileFlagsMask, VS_FFI_FILEFLAGSMASK);
    EXPECT_EQ(info.dwFileFlags, 0u);
    EXPECT_EQ(info.dwFileOS, VOS_NT_WINDOWS32);
    EXPECT_EQ(info.dwFileType, VFT_DLL);
    EXPECT_EQ(info.dwFileSubtype, 0u);
    EXPECT_EQ(VersionText(info), "v1,07,1012,0");
}

TEST(VersionTest, AStampedProgramIsAnApplication) {
    // The test program is stamped too, with numbers of its own, so mixing up the program and the
    // probe would show.
    const Version version = ReadVersion(ModuleFileName(nullptr));
    ASSERT_GT(version.size, 0u) << "error " << version.error;
    EXPECT_EQ(VersionText(version.info), "v2,03,0004,5");
    EXPECT_EQ(version.info.dwFileType, VFT_APP);
}

// A file without version information and the last error that both version functions must give for
// it.
struct Unversioned {
    const char* what;
    std::string path;
    DWORD error;
};

class UnversionedFileTest : public ::testing::TestWithParam<Unversioned> {};

TEST_P(UnversionedFileTest, GivesSizeZeroAndTheReason) {
    const Version version = ReadVersion(GetParam().path);
    EXPECT_EQ(version.size, 0u);
    EXPECT_EQ(version.error, GetParam().error);
    // Reading the block without asking for its size first must fail for the same reason as the
    // size query did.
    std::vector<BYTE> block(256);
    SetLastError(0);
    EXPECT_FALSE(GetFileVersionInfoW(Wide(GetParam().path).c_str(), 0, 256, block.data()));
    EXPECT_EQ(GetLastError(), GetParam().error);
}

// The errors separate an intact library that has no stamp (resource type not found) from a file
// that is no library at all (resource data not found), and a missing file from a path that runs
// through a file. The names are used as test names unchanged, so they hold letters only.
INSTANTIATE_TEST_SUITE_P(
    Files, UnversionedFileTest,
    ::testing::Values(Unversioned{"UnstampedLibrary", kPlainProbe, ERROR_RESOURCE_TYPE_NOT_FOUND},
                      Unversioned{"MissingFile", kPlainProbe + ".missing", ERROR_FILE_NOT_FOUND},
                      Unversioned{"PathThroughAFile", kPlainProbe + "/child", ERROR_PATH_NOT_FOUND},
                      Unversioned{"TextFile", std::string(TAVIK_SOURCE_DIR) + "/README.md",
                                  ERROR_RESOURCE_DATA_NOT_FOUND},
                      Unversioned{"EmptyFile", "/dev/null", ERROR_RESOURCE_DATA_NOT_FOUND}),
    [](const ::testing::TestParamInfo<Unversioned>& info) { return info.param.what; });

// Damaged copies of the stamped library, each made by one change of its bytes.
class DamagedLibraryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::ifstream in(kStampedProbe, std::ios::binary);
        m_bytes.assign(std::istreambuf_iterator<char>(in), {});
        // The length is given because the text contains zeros: five letters, the terminator and
        // padding to a multiple of four make 8 bytes.
        const std::string name("Tavik\0\0\0", 8);
        const std::size_t at = std::string(m_bytes.begin(), m_bytes.end()).find(name);
        ASSERT_NE(at, std::string::npos);
        // Offsets from here: 0 is the name size, 4 the descriptor size, 8 the type, 12 the name
        // and 20, after its 8 bytes, the descriptor.
        m_note = at - 12;  // name size, descriptor size, type, then the name
        // The process id keeps test programs that run at the same time from writing each other's
        // copy.
        m_path =
            std::filesystem::temp_directory_path() / ("tavik-version-" + std::to_string(getpid()));
    }
    void TearDown() override { std::filesystem::remove(m_path); }

    void Put32(std::size_t at, std::uint32_t value) { std::memcpy(&m_bytes[at], &value, 4); }
    void Put64(std::size_t at, std::uint64_t value) { std::memcpy(&m_bytes[at], &value, 8); }
    // The stream is a temporary that closes at the end of its statement, so the whole file is on
    // disk before it is read.
    Version ReadDamaged() {
        std::ofstream(m_path, std::ios::binary)
            .write(m_bytes.data(), static_cast<std::streamsize>(m_bytes.size()));
        return ReadVersion(m_path.string());
    }

    std::vector<char> m_bytes;
    std::size_t m_note = 0;
    std::filesystem::path m_path;
};

TEST_F(DamagedLibraryTest, EachDamageGivesSizeZeroAndTheReason) {
    constexpr std::size_t kSectionTable = 0x28, kSectionCount = 0x3C;  // in the ELF64 header
    // Each entry changes the bytes only when it is called. The cut at 30 leaves 10 bytes of the
    // descriptor, too few for the record, and offset 20 is the descriptor's first byte. The
    // wrapping offset is 9 below 2^64, so adding the size of a table to it overflows to a small
    // number that a plain comparison with the file's size would accept. ELF class is 1 or 2, so 3
    // is unknown.
    const std::vector<std::pair<const char*, std::function<void()>>> damages = {
        {"cut inside the note", [&] { m_bytes.resize(m_note + 30); }},
        {"signature changed", [&] { m_bytes[m_note + 20] ^= 0x5A; }},
        {"descriptor shorter than the record", [&] { Put32(m_note + 4, 8); }},
        {"descriptor past its section", [&] { Put32(m_note + 4, 0xFFFFFFF0u); }},
        {"name size past its section", [&] { Put32(m_note, 0x7FFFFFF0u); }},
        {"section table past the end", [&] { Put64(kSectionTable, m_bytes.size() + 1); }},
        {"section table where the offset wraps",
         [&] { Put64(kSectionTable, ~std::uint64_t{0} - 8); }},
        {"unknown ELF class", [&] { m_bytes[4] = 3; }},
    };
    const std::vector<char> pristine = m_bytes;
    for (const auto& [what, damage] : damages) {
        SCOPED_TRACE(what);
        // Starting from the intact bytes each time keeps the damages from adding up.
        m_bytes = pristine;
        damage();
        const Version version = ReadDamaged();
        EXPECT_EQ(version.size, 0u);
        EXPECT_EQ(version.error, static_cast<DWORD>(ERROR_RESOURCE_DATA_NOT_FOUND));
    }
    m_bytes = pristine;
    // A note under another name is well formed but not ours, so the file counts as unstamped and
    // not as damaged.
    m_bytes[m_note + 12] = 'X';  // another owner's note
    EXPECT_EQ(ReadDamaged().error, static_cast<DWORD>(ERROR_RESOURCE_TYPE_NOT_FOUND));

    m_bytes = pristine;
    // The section count takes two bytes. With it at zero the note can still be reached through the
    // program headers, so the version is read as usual.
    m_bytes[kSectionCount] = m_bytes[kSectionCount + 1] =
        0;  // no section headers: the note segment serves
    EXPECT_EQ(VersionText(ReadDamaged().info), "v1,07,1012,0");
}

// The same note compiled for other ELF classes and byte orders.
TEST(VersionTest, NotesOfOtherClassesAndByteOrdersAreRead) {
    // These are 32-bit little-endian, 32-bit big-endian and 64-bit big-endian. Object files have
    // no segments, so here the note is found through the sections.
    for (const char* target : {"i386-linux-gnu", "powerpc-linux-gnu", "powerpc64-linux-gnu"}) {
        SCOPED_TRACE(target);
        const std::string object =
            std::string(VERSION_NOTE_OBJECTS) + "/version_note_" + target + ".o";
        // Skipping returns from the whole test, so the targets after this one are not tried
        // either.
        if (!std::filesystem::exists(object)) GTEST_SKIP() << "no clang to compile " << object;
        const Version version = ReadVersion(object);
        EXPECT_EQ(VersionText(version.info), "v1,07,1012,0");
        EXPECT_EQ(version.info.dwFileType, VFT_DLL);
    }
}

TEST(VersionTest, OnlyTheRootOfAWholeBlockIsFound) {
    const std::u16string path = Wide(kStampedProbe);
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), nullptr);
    ASSERT_GT(size, 0u);
    std::vector<BYTE> block(size);
    ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, block.data()));
    LPVOID value = nullptr;
    UINT length = 0;
    for (LPCWSTR other :
         {W("\\StringFileInfo\\040904B0\\FileVersion"), W("\\VarFileInfo\\Translation"), W("")}) {
        SetLastError(0);
        EXPECT_FALSE(VerQueryValueW(block.data(), other, &value, &length));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_TYPE_NOT_FOUND));
    }
    // A null block and a null path are each refused with an ordinary FALSE.
    EXPECT_FALSE(VerQueryValueW(nullptr, W("\\"), &value, &length));
    EXPECT_FALSE(VerQueryValueW(block.data(), nullptr, &value, &length));

    // A buffer shorter than the block gets it cut, and the cut block has no root.
    std::vector<BYTE> cut(size, 0xCC);
    // The fixed record alone takes 52 bytes, so 48 cannot hold it. The call still succeeds, and
    // the 0xCC fill shows that it wrote nothing beyond the 48 bytes it was given.
    ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, 48, cut.data()));
    EXPECT_EQ(std::vector<BYTE>(cut.begin() + 48, cut.end()), std::vector<BYTE>(size - 48, 0xCC));
    EXPECT_FALSE(VerQueryValueW(cut.data(), W("\\"), &value, &length));
}

}  // namespace
