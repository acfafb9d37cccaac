/*
 * Checks the task memory functions for alignment, preserved contents, injected failures and sizes
 * near the limit of size_t. A byte pattern written by Fill and checked by HoldsFill shows whether
 * a block's contents survive. The fault injector both makes allocations fail and counts them.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include <objbase.h>

#include "pal/fault.h"

namespace {

using pal::fault::Site;

// The reset before a test lets it expect exact call counts; the one after keeps injected failures
// away from other tests.
class TaskMemory : public ::testing::Test {
  protected:
    void SetUp() override { pal::fault::Reset(); }
    void TearDown() override { pal::fault::Reset(); }
};

// Byte i holds i * 7 + 1 modulo 256, so byte 36 is 253 and byte 37 is 4. The value does not depend
// on the block size, so the start of a filled block can still be checked after a resize.
void Fill(void* block, std::size_t size) {
    auto* bytes = static_cast<unsigned char*>(block);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<unsigned char>(i * 7 + 1);
}

bool HoldsFill(const void* block, std::size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(block);
    for (std::size_t i = 0; i < size; ++i) {
        if (bytes[i] != static_cast<unsigned char>(i * 7 + 1)) return false;
    }
    return true;
}

TEST_F(TaskMemory, BlocksAreDistinctAlignedAndWritable) {
    void* empty = CoTaskMemAlloc(0);
    void* small = CoTaskMemAlloc(3);
    void* large = CoTaskMemAlloc(1 << 20);
    ASSERT_NE(empty, nullptr) << "a zero-byte request still gets a block";
    ASSERT_NE(small, nullptr);
    ASSERT_NE(large, nullptr);
    EXPECT_NE(empty, small);
    for (void* block : {empty, small, large}) {
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % alignof(std::max_align_t), 0u);
    }
    Fill(large, 1 << 20);
    EXPECT_TRUE(HoldsFill(large, 1 << 20));
    CoTaskMemFree(large);
    CoTaskMemFree(small);
    CoTaskMemFree(empty);
    CoTaskMemFree(nullptr);
    // The three allocations are counted; the frees, including the one of null, are not.
    EXPECT_EQ(pal::fault::CallCount(Site::TaskMemAlloc), 3u);
}

TEST_F(TaskMemory, ReallocKeepsTheContentsAcrossSizes) {
    void* block = CoTaskMemRealloc(nullptr, 16);  // a null block is a new allocation
    ASSERT_NE(block, nullptr);
    Fill(block, 16);
    for (std::size_t size : {64u, 4096u, 100000u, 40u, 8u}) {
        SCOPED_TRACE(size);
        block = CoTaskMemRealloc(block, size);
        ASSERT_NE(block, nullptr);
        // Checks no more than the 16 bytes filled at first, and just 8 in the last round, where
        // the block is smaller than that.
        EXPECT_TRUE(HoldsFill(block, std::min<std::size_t>(size, 16)));
        Fill(block, size);
    }
    // The block is gone after this call, so no CoTaskMemFree follows.
    EXPECT_EQ(CoTaskMemRealloc(block, 0), nullptr) << "size 0 frees the block";
}

TEST_F(TaskMemory, InjectedFailuresReturnNullAndLeaveBlocksIntact) {
    // Counts from here: the first request succeeds, the second fails and the third succeeds again.
    pal::fault::FailNth(Site::TaskMemAlloc, 2);
    void* first = CoTaskMemAlloc(32);
    EXPECT_EQ(CoTaskMemAlloc(32), nullptr);
    void* third = CoTaskMemAlloc(32);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(third, nullptr);
    Fill(first, 32);

    pal::fault::FailAlways(Site::TaskMemAlloc, true);
    EXPECT_EQ(CoTaskMemAlloc(1), nullptr);
    EXPECT_EQ(CoTaskMemRealloc(nullptr, 1), nullptr);
    EXPECT_EQ(CoTaskMemRealloc(first, 33), nullptr) << "growing is an allocation";
    EXPECT_TRUE(HoldsFill(first, 32)) << "a failed realloc leaves the block as it was";
    // Failures are still switched on, so success here means that shrinking passed no allocation
    // site. From now on `shrunk` owns the block and `first` must not be used.
    void* shrunk = CoTaskMemRealloc(first, 16);
    ASSERT_NE(shrunk, nullptr) << "shrinking does not allocate";
    EXPECT_TRUE(HoldsFill(shrunk, 16));
    pal::fault::FailAlways(Site::TaskMemAlloc, false);

    CoTaskMemFree(shrunk);
    CoTaskMemFree(third);
}

TEST_F(TaskMemory, ImpossibleSizesFailWithoutWrapping) {
    EXPECT_EQ(CoTaskMemAlloc(SIZE_MAX), nullptr);
    // Rounding up or adding a header would wrap such a size: SIZE_MAX - 8 plus 16 is 7, a request
    // that would succeed with far too small a block.
    EXPECT_EQ(CoTaskMemAlloc(SIZE_MAX - 8), nullptr);
    void* block = CoTaskMemAlloc(8);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(CoTaskMemRealloc(block, SIZE_MAX - 4), nullptr);
    // The failed realloc did not free the block, so it is still owned here.
    CoTaskMemFree(block);
}

}  // namespace
