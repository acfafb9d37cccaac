/*
 * Drives the wait and close functions through two hand-set flags, so each result follows from a
 * flag the test has just changed. The objects go in as shared pointers and are waited on by
 * handle, and their counters show that a satisfied wait reached them.
 */
#include <gtest/gtest.h>

#include <memory>

#include <windows.h>

#include "../../../platform/win32/posix/src/kernel_object.h"

namespace {

// A manual flag object, enough to drive the wait machinery directly.
class Flag : public pal::KernelObject {
  public:
    bool IsSignaled() const override { return signaled; }
    void OnWaitSatisfied() override { ++satisfied; }
    bool signaled = false;
    int satisfied = 0;
};

}  // namespace

TEST(KernelObject, WaitsSeeSignalsAndTimeOuts) {
    auto a = std::make_shared<Flag>();
    auto b = std::make_shared<Flag>();
    HANDLE handles[2] = {pal::InsertHandle(a), pal::InsertHandle(b)};

    EXPECT_EQ(WaitForSingleObject(handles[0], 0), WAIT_TIMEOUT);
    EXPECT_EQ(WaitForMultipleObjects(2, handles, FALSE, 20), WAIT_TIMEOUT);

    b->signaled = true;
    // Only index 1 is signaled, hence WAIT_OBJECT_0 + 1.
    EXPECT_EQ(WaitForMultipleObjects(2, handles, FALSE, INFINITE), WAIT_OBJECT_0 + 1);
    EXPECT_EQ(b->satisfied, 1);
    // With b signaled and a not, waiting for all must still time out.
    EXPECT_EQ(WaitForMultipleObjects(2, handles, TRUE, 0), WAIT_TIMEOUT);
    a->signaled = true;
    EXPECT_EQ(WaitForMultipleObjects(2, handles, TRUE, 0), WAIT_OBJECT_0);
    EXPECT_EQ(a->satisfied, 1);

    EXPECT_TRUE(CloseHandle(handles[0]));
    // The second close must fail, since the first one ended the handle.
    EXPECT_FALSE(CloseHandle(handles[0]));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(WaitForSingleObject(handles[0], 0), WAIT_FAILED);
    EXPECT_TRUE(CloseHandle(handles[1]));
}
