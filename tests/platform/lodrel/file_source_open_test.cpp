// The routine table and opening: which layouts, modes, paths and sizes the
// library accepts, and that a refused open leaves the file as it was.
#include <gtest/gtest.h>

#include <cstring>

#include <widetext.h>

#include "file_source_fixture.h"

namespace tavik::test {
namespace {

// Fills a routine table, then puts its open routine through modes, paths and sizes. The fixture
// writes a short file into a fresh scratch folder, and most cases go through one helper that opens
// a path and, given a handle, compares the bytes read back. The helper's result says only whether
// the open worked; wrong bytes fail on their own. The size cases build large files by extending an
// empty one and look at the handle directly.
TEST(SetupFileSourcePointers, FillsEveryRoutineForTheFiveRoutineLayout) {
    FileSourceOps ops{};
    EXPECT_EQ(SetupFileSourcePointers(&ops, 4), TRUE);
    EXPECT_NE(ops.pfnOpen, nullptr);
    EXPECT_NE(ops.pfnSeek, nullptr);
    EXPECT_NE(ops.pfnRead, nullptr);
    EXPECT_NE(ops.pfnClose, nullptr);
    EXPECT_NE(ops.pfnTell, nullptr);
}

TEST(SetupFileSourcePointers, RefusesUnknownLayoutsWithoutWritingTheTable) {
    // The accepted layout is 4, so its two neighbours and both ends of the DWORD range must be
    // refused.
    for (DWORD version : {0u, 3u, 5u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(version);
        FileSourceOps ops;
        // A non-zero fill lets a cleared pointer show up as a write, which a zeroed table would
        // hide.
        std::memset(&ops, 0x5A, sizeof(ops));
        FileSourceOps untouched = ops;
        EXPECT_EQ(SetupFileSourcePointers(&ops, version), FALSE);
        EXPECT_EQ(std::memcmp(&ops, &untouched, sizeof(ops)), 0);
    }
    EXPECT_EQ(SetupFileSourcePointers(nullptr, 4), FALSE);
}

class FileSourceOpen : public testing::Test {
  protected:
    void SetUp() override {
        // A fatal failure here keeps the test body from running. With an empty folder path the
        // file would land in the current directory.
        ASSERT_TRUE(m_folder.ok());
        m_file = m_folder.path() / "song.mp3";
        WriteWholeFile(m_file, kContent);
    }

    // Opens with the routine and, when that worked, reads the whole file back.
    bool OpensAndReadsBack(const WidePathText& path, const char* mode,
                           const std::string& expected) {
        OwnedSourceFile file(m_ops, path, mode);
        if (file.get() == nullptr) {
            return false;
        }
        // Sixteen spare bytes let a file longer than expected show up. For the 15 bytes of
        // kContent the buffer holds 31, the read returns 15 and the string shrinks to that.
        std::string bytes(expected.size() + 16, '\0');
        bytes.resize(m_ops.pfnRead(bytes.data(), 1, static_cast<DWORD>(bytes.size()), file.get()));
        EXPECT_EQ(bytes, expected);
        return true;
    }

    static constexpr const char* kContent = "ID3 then frames";
    FileSourceOps m_ops = LoadFileSourceOps();
    ScratchFolder m_folder;
    std::filesystem::path m_file;
};

TEST_F(FileSourceOpen, ReadModesOnlyAndRefusedModesLeaveTheFileAlone) {
    struct Case {
        const char* mode;
        bool opens;
    };
    const Case cases[] = {
        {"rb", true},  {"r", true},    {"wb", false},  {"w", false},  {"ab", false}, {"a", false},
        {"r+", false}, {"rb+", false}, {"r+b", false}, {"rt", false}, {"", false},   {"br", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        EXPECT_EQ(OpensAndReadsBack(WidePath(m_file), c.mode, kContent), c.opens);
        // The modes share one file; an open that truncated it would leave 0 bytes here instead of
        // 15.
        EXPECT_EQ(std::filesystem::file_size(m_file), std::strlen(kContent));
    }
    EXPECT_FALSE(OpensAndReadsBack(WidePath(m_file), nullptr, kContent));
}

TEST_F(FileSourceOpen, PathsThatNameNoReadableFileAreRefused) {
    // A lossy conversion of an unpaired surrogate would land on this name.
    WriteWholeFile(m_folder.path() / "bad\xEF\xBF\xBDname", "replacement");
    // The ill-formed names are appended after the conversion, as wide units, because WidePath
    // starts from UTF-8 text, which has no form for a lone surrogate.
    const WidePathText folder = WidePath(m_folder.path());
    struct Case {
        const char* what;
        WidePathText path;
    };
    const Case cases[] = {
        {"missing file", folder + W("/missing.mp3")},
        {"folder", folder},
        {"empty path", W("")},
        {"lone high surrogate", folder + W("/bad\xD800name")},
        {"lone low surrogate", folder + W("/bad\xDC00name")},
        {"high surrogate at the end", folder + W("/bad\xD83D")},
        {"reversed pair", folder + W("/bad\xDE35\xD83Dname")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(OpensAndReadsBack(c.path, "rb", ""));
    }
    EXPECT_EQ(m_ops.pfnOpen(nullptr, "rb"), nullptr);
}

TEST_F(FileSourceOpen, WidePathsReachFilesWithTheirUtf8Names) {
    // Each file holds its own name, so that the right file is seen to open.
    const std::string names[] = {
        "plain name.mp3",
        "Caf\xC3\xA9 \xC3\x9C"
        "ber.mp3",                                         // Latin-1 range: two bytes each
        "\xE6\x9D\xB1\xE4\xBA\xAC \xE2\x80\x93 tune.mp3",  // CJK and a dash: three bytes
        "\xF0\x9F\x8E\xB5 \xF0\x9D\x84\x9E.mp3",           // beyond the BMP: surrogate pairs
    };
    // The files all exist before the first open, so a name converted to another one in the list
    // would open and fail on its contents.
    for (const std::string& name : names) {
        WriteWholeFile(m_folder.path() / name, name);
    }
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(OpensAndReadsBack(WidePath(m_folder.path() / name), "rb", name));
    }
}

// A name whose bytes are not UTF-8 reaches its file when each such byte B is
// the lone surrogate U+DC00 + B in the wide path.
TEST_F(FileSourceOpen, NamesThatAreNotUtf8OpenThroughTheirBytes) {
    const struct {
        std::string name;
        WidePathText wide;
    } cases[] = {
        {"caf\xE9.mp3", W("/caf\xDCE9.mp3")},
        {"bad\xFF\xFEname.mp3", W("/bad\xDCFF\xDCFEname.mp3")},
        {"\xC3\xA9\xE9", W("/\x00E9\xDCE9")},
    };
    for (const auto& c : cases) WriteWholeFile(m_folder.path() / c.name, c.name);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(OpensAndReadsBack(WidePath(m_folder.path()) + c.wide, "rb", c.name));
    }
}

// Positions are 32-bit signed: files up to 2 GiB - 1 bytes open, larger ones
// are refused (also those whose size would look small in 32 bits).
TEST_F(FileSourceOpen, FilesLargerThanTheSignedThirtyTwoBitRangeAreRefused) {
    struct Case {
        std::uintmax_t size;
        bool opens;
    };
    const Case cases[] = {
        {0x7FFFFFFFu, true},
        {0x80000000u, false},
        {0xFFFFFFFFu, false},
        {0x100000000u + 5, false},
    };
    const std::filesystem::path big = m_folder.path() / "big.mp3";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        std::error_code error;
        // resize_file needs an existing file, and this also cuts the previous case's file back to
        // nothing.
        WriteWholeFile(big, "");
        std::filesystem::resize_file(big, c.size, error);
        if (error) {
            GTEST_SKIP() << "no sparse file of " << c.size << " bytes here: " << error.message();
        }
        // The handle lives for one pass, so it is closed before the next case rewrites the file.
        OwnedSourceFile file(m_ops, WidePath(big));
        EXPECT_EQ(file.get() != nullptr, c.opens);
    }
}

TEST_F(FileSourceOpen, TheLastBytesOfTheLargestFileRead) {
    const std::filesystem::path big = m_folder.path() / "big.mp3";
    std::error_code error;
    WriteWholeFile(big, "");
    std::filesystem::resize_file(big, 0x7FFFFFF0u, error);
    if (error) {
        GTEST_SKIP() << "no sparse file of 2 GiB here: " << error.message();
    }
    {
        // Appending brings 0x7FFFFFF0 bytes plus 15 to 0x7FFFFFFF; the inner scope closes the
        // stream, and so flushes it, before the size is checked.
        std::ofstream out(big, std::ios::binary | std::ios::app);
        out << "TAG of 15 bytes";
    }
    ASSERT_EQ(std::filesystem::file_size(big), 0x7FFFFFFFu);
    OwnedSourceFile file(m_ops, WidePath(big));
    ASSERT_NE(file.get(), nullptr);
    ASSERT_EQ(m_ops.pfnSeek(file.get(), -15, 2), 0);
    EXPECT_EQ(m_ops.pfnTell(file.get()), 0x7FFFFFF0);
    // The 32 bytes asked for would end at 0x80000010, beyond a signed 32-bit position, so the read
    // must stop at the file's end. The 17 untouched zeros terminate the text for the comparison.
    char tail[32] = {};
    EXPECT_EQ(m_ops.pfnRead(tail, 1, sizeof(tail), file.get()), 15u);
    EXPECT_STREQ(tail, "TAG of 15 bytes");
    EXPECT_EQ(m_ops.pfnTell(file.get()), 0x7FFFFFFF);
}

}  // namespace
}  // namespace tavik::test
