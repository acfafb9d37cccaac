// Seeks, tells and reads at the edges: past the end, before the start, at the
// ends of the 32-bit range, partial elements, null handles and files that
// change under an open handle.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "file_source_fixture.h"

namespace tavik::test {
namespace {

// Pins down what the table's seek, tell and read calls return at their limits and where they leave
// the position. The fixture writes 100000 patterned bytes to a scratch file and keeps a copy in
// memory to compare reads against. The two tables of cases open a new handle per row, seek to a
// start, make one call and then ask for the position, so no row depends on another. The remaining
// tests cover null handles, two handles on one file, a file shortened while open and an empty
// file.
constexpr LONG kLongMax = std::numeric_limits<LONG>::max();
constexpr LONG kLongMin = std::numeric_limits<LONG>::min();

class FileSourcePosition : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(m_folder.ok());
        m_path = m_folder.path() / "frames.mp3";
        for (int i = 0; i < kSize; ++i) {
            // The pattern moves on by one with each 256-byte block: offset 0 holds 0 and offset
            // 256 holds 1, so a read from the neighbouring block does not match.
            m_content.push_back(static_cast<char>(i * 7 + i / 256));
        }
        WriteWholeFile(m_path, m_content);
    }

    static constexpr int kSize = 100000;
    FileSourceOps m_ops = LoadFileSourceOps();
    ScratchFolder m_folder;
    std::filesystem::path m_path;
    std::string m_content;
};

TEST_F(FileSourcePosition, SeeksSucceedOrFailAndFailedOnesKeepThePosition) {
    struct Case {
        const char* what;
        LONG start;
        LONG offset;
        int origin;
        int result;
        LONG position;
    };
    // Origin 0 counts from the start, 1 from the current position and 2 from the end. From 10, an
    // offset of -11 with origin 1 would give -1, so the seek fails and the position stays 10. From
    // the end, kLongMax - kSize lands exactly on kLongMax, and one more is refused.
    const Case cases[] = {
        {"past the end from the start", 10, kSize + 5000, 0, 0, kSize + 5000},
        {"past the end from the end", 10, 1, 2, 0, kSize + 1},
        {"past the end from here", kSize, 1, 1, 0, kSize + 1},
        {"back from past the end", kSize + 50, -60, 1, 0, kSize - 10},
        {"to the very end", 10, 0, 2, 0, kSize},
        {"before the start", 10, -1, 0, -1, 10},
        {"before the start from here", 10, -11, 1, -1, 10},
        {"before the start from the end", 10, -kSize - 1, 2, -1, 10},
        {"unknown origin 3", 10, 0, 3, -1, 10},
        {"unknown origin -1", 10, 0, -1, -1, 10},
        {"the largest position", 10, kLongMax, 0, 0, kLongMax},
        {"the smallest offset", 10, kLongMin, 0, -1, 10},
        {"beyond 32 bits from here", kLongMax, 1, 1, -1, kLongMax},
        {"beyond 32 bits from the end", 10, kLongMax - kSize + 1, 2, -1, 10},
        {"to the largest position from the end", 10, kLongMax - kSize, 2, 0, kLongMax},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OwnedSourceFile file(m_ops, WidePath(m_path));
        ASSERT_NE(file.get(), nullptr);
        ASSERT_EQ(m_ops.pfnSeek(file.get(), c.start, 0), 0);
        EXPECT_EQ(m_ops.pfnSeek(file.get(), c.offset, c.origin), c.result);
        EXPECT_EQ(m_ops.pfnTell(file.get()), c.position);
    }
}

TEST_F(FileSourcePosition, ReadsNearTheEndReturnWhatIsThere) {
    struct Case {
        const char* what;
        LONG start;
        DWORD elementSize;
        DWORD count;
        DWORD elements;
        LONG position;
    };
    // Only whole elements are counted, yet a partial one is consumed: with 10 bytes left, three
    // elements of 4 ask for 12, the call returns 10 / 4 = 2 and the position moves all 10 bytes to
    // kSize.
    const Case cases[] = {
        {"short count at the end", kSize - 10, 1, 100, 10, kSize},
        {"partial element consumed, not counted", kSize - 10, 4, 3, 2, kSize},
        {"element larger than what is left", kSize - 3, 4, 1, 0, kSize},
        {"at the end", kSize, 1, 4, 0, kSize},
        {"past the end", kSize + 100, 1, 4, 0, kSize + 100},
        {"no elements", 500, 1, 0, 0, 500},
        {"empty elements", 500, 0, 10, 0, 500},
        {"across the window and past the end", 1000, 1, kSize, kSize - 1000, kSize},
        {"elements whose total overflows 32 bits", kSize - 8, 0x10000, 0x10000, 0, kSize},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OwnedSourceFile file(m_ops, WidePath(m_path));
        ASSERT_NE(file.get(), nullptr);
        ASSERT_EQ(m_ops.pfnSeek(file.get(), c.start, 0), 0);
        // In 64 bits: 0x10000 elements of 0x10000 bytes wrap a 32-bit size_t to 0.
        const std::uint64_t asked = std::uint64_t{c.elementSize} * c.count;
        // The buffer stops at 200000 bytes: the last row asks for 4 GiB, while the file can
        // deliver at most 100000.
        std::string buffer(static_cast<std::size_t>(std::min<std::uint64_t>(asked, 2 * kSize)),
                           '\0');
        const DWORD read = m_ops.pfnRead(buffer.data(), c.elementSize, c.count, file.get());
        EXPECT_EQ(read, c.elements);
        EXPECT_EQ(m_ops.pfnTell(file.get()), c.position);
        // Taken from the position and not from the element count, so that the bytes of a partial
        // element are compared too.
        const std::size_t bytes = static_cast<std::size_t>(c.position - c.start);
        // substr throws when its start lies beyond the string, as it would for the row that starts
        // at kSize + 100.
        if (c.start < kSize) {
            EXPECT_EQ(buffer.substr(0, bytes), m_content.substr(c.start, bytes));
        }
    }
}

TEST_F(FileSourcePosition, NullHandlesFailEveryCall) {
    char byte = 0;
    EXPECT_EQ(m_ops.pfnSeek(nullptr, 0, 0), -1);
    EXPECT_EQ(m_ops.pfnTell(nullptr), -1);
    // The element count is unsigned, so a failed read gives 0 where the other calls give -1.
    EXPECT_EQ(m_ops.pfnRead(&byte, 1, 1, nullptr), 0u);
    EXPECT_EQ(m_ops.pfnClose(nullptr), -1);
}

TEST_F(FileSourcePosition, HandlesOnOneFileKeepTheirOwnPositions) {
    OwnedSourceFile first(m_ops, WidePath(m_path));
    OwnedSourceFile second(m_ops, WidePath(m_path));
    ASSERT_NE(first.get(), nullptr);
    ASSERT_NE(second.get(), nullptr);
    ASSERT_EQ(m_ops.pfnSeek(first.get(), 70000, 0), 0);
    char a[4] = {};
    char b[4] = {};
    ASSERT_EQ(m_ops.pfnRead(a, 1, 4, first.get()), 4u);
    // A position shared by both handles would make this read begin at 70004.
    ASSERT_EQ(m_ops.pfnRead(b, 1, 4, second.get()), 4u);
    EXPECT_EQ(std::string(a, 4), m_content.substr(70000, 4));
    EXPECT_EQ(std::string(b, 4), m_content.substr(0, 4));
    EXPECT_EQ(m_ops.pfnTell(first.get()), 70004);
    EXPECT_EQ(m_ops.pfnTell(second.get()), 4);
}

// The size is taken at open; a file cut short afterwards must give short
// reads of its real bytes, never bytes it no longer has.
TEST_F(FileSourcePosition, AFileCutShortAfterOpeningGivesOnlyItsRemainingBytes) {
    OwnedSourceFile file(m_ops, WidePath(m_path));
    ASSERT_NE(file.get(), nullptr);
    char header[4];
    ASSERT_EQ(m_ops.pfnSeek(file.get(), 80000, 0), 0);
    // Puts the handle to use at an offset that the cut to 1000 bytes then removes.
    ASSERT_EQ(m_ops.pfnRead(header, 1, 4, file.get()), 4u);
    std::filesystem::resize_file(m_path, 1000);

    std::string buffer(1000, '\0');
    ASSERT_EQ(m_ops.pfnSeek(file.get(), 500, 0), 0);
    EXPECT_EQ(m_ops.pfnRead(buffer.data(), 1, 1000, file.get()), 500u);
    EXPECT_EQ(buffer.substr(0, 500), m_content.substr(500, 500));
    EXPECT_EQ(m_ops.pfnTell(file.get()), 1000);

    std::string large(3 * 65536, '\0');
    ASSERT_EQ(m_ops.pfnSeek(file.get(), 900, 0), 0);
    // The request of 196608 bytes exceeds even the size at open, and still ends after the 100
    // bytes from 900 to 1000.
    EXPECT_EQ(m_ops.pfnRead(large.data(), 1, static_cast<DWORD>(large.size()), file.get()), 100u);
    EXPECT_EQ(m_ops.pfnTell(file.get()), 1000);
}

TEST_F(FileSourcePosition, AnEmptyFileOpensAndReadsNothing) {
    const std::filesystem::path empty = m_folder.path() / "empty.mp3";
    WriteWholeFile(empty, "");
    OwnedSourceFile file(m_ops, WidePath(empty));
    ASSERT_NE(file.get(), nullptr);
    char byte = 0;
    EXPECT_EQ(m_ops.pfnTell(file.get()), 0);
    EXPECT_EQ(m_ops.pfnRead(&byte, 1, 1, file.get()), 0u);
    // The end is at 0, so this target is -128 and is refused, while going 10 past the end below is
    // allowed.
    EXPECT_EQ(m_ops.pfnSeek(file.get(), -128, 2), -1);
    EXPECT_EQ(m_ops.pfnSeek(file.get(), 0, 2), 0);
    EXPECT_EQ(m_ops.pfnSeek(file.get(), 10, 1), 0);
    EXPECT_EQ(m_ops.pfnTell(file.get()), 10);
    EXPECT_EQ(m_ops.pfnRead(&byte, 1, 1, file.get()), 0u);
}

}  // namespace
}  // namespace tavik::test
