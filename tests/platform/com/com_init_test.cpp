/*
 * Checks the count of open COM initializations that is kept per thread, and how the first call
 * settles the threading model. The cases run on new threads, so they start from a count of zero
 * whatever the test runner's thread has done.
 */
#include <gtest/gtest.h>

#include <thread>

#include <objbase.h>

namespace {

// Each case starts on a thread that has not touched COM.
template <typename Body>
void OnFreshThread(Body body) {
    std::thread(body).join();
}

TEST(ComInit, CountsAreKeptPerThread) {
    OnFreshThread([] {
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_FALSE);
        // The extra flag does not change the threading model, so this counts as the third open
        // call.
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED | COINIT_DISABLE_OLE1DDE), S_FALSE);
        OnFreshThread([] {
            EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK)
                << "another thread's count is its own";
            CoUninitialize();
        });
        CoUninitialize();
        CoUninitialize();
        // Three calls were opened and two closed, so one is left. This call raises the count to 2,
        // and the next two bring it to 0.
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_FALSE)
            << "one of three calls is still open";
        CoUninitialize();
        CoUninitialize();
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK)
            << "balanced calls close COM on the thread";
        CoUninitialize();
    });
}

TEST(ComInit, TheFirstCallFixesTheConcurrencyModel) {
    OnFreshThread([] {
        // CoInitialize selects the apartment-threaded model, so a later multithreaded request
        // conflicts with it.
        EXPECT_EQ(CoInitialize(nullptr), S_OK);
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), RPC_E_CHANGED_MODE);
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_FALSE);
        // Two calls succeeded, so this leaves one open and the model stays fixed. The model can
        // change after the next CoUninitialize brings the count to 0.
        CoUninitialize();
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), RPC_E_CHANGED_MODE)
            << "a refused call is not counted";
        CoUninitialize();
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
        CoUninitialize();
    });
}

TEST(ComInit, BadArgumentsAreRefusedAndNotCounted) {
    OnFreshThread([] {
        int reserved = 0;
        EXPECT_EQ(CoInitializeEx(&reserved, COINIT_MULTITHREADED), E_INVALIDARG);
        EXPECT_EQ(CoInitialize(&reserved), E_INVALIDARG);
        EXPECT_EQ(CoInitializeEx(nullptr, 0x10), E_INVALIDARG);
        // S_OK instead of S_FALSE shows that the three refused calls left the count at zero.
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
        CoUninitialize();
        CoUninitialize();  // one too many: harmless
        // The surplus call did not push the count below zero, so this one is again the first.
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
        CoUninitialize();
    });
}

}  // namespace
