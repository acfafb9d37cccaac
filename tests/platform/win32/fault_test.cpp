/*
 * Tests the fault switches first by asking ShouldFail directly, then through the system functions
 * they guard. Arming, counting and failing go through state shared by the process, so each test
 * starts from Reset and ends with the sites disarmed. The last test runs a table of small calls
 * with valid arguments, each of which must fail while its site is armed.
 */
#include <gtest/gtest.h>

#include <objbase.h>
#include <widetext.h>
#include <windows.h>

#include "pal/fault.h"

using pal::fault::Site;

TEST(Fault, NthCallFailsOnceAndCountsAreKept) {
    pal::fault::Reset();
    // Calls are numbered from 1: two pass, the third fails and the fourth passes again. The count
    // of 4 includes the failed call.
    pal::fault::FailNth(Site::EventCreation, 3);
    EXPECT_FALSE(pal::fault::ShouldFail(Site::EventCreation));
    EXPECT_FALSE(pal::fault::ShouldFail(Site::EventCreation));
    EXPECT_TRUE(pal::fault::ShouldFail(Site::EventCreation));
    EXPECT_FALSE(pal::fault::ShouldFail(Site::EventCreation));
    EXPECT_EQ(pal::fault::CallCount(Site::EventCreation), 4u);
    EXPECT_EQ(pal::fault::CallCount(Site::CreateThread), 0u);
    pal::fault::Reset();
}

TEST(Fault, AnyAllocationCountsBothAllocationSites) {
    pal::fault::Reset();
    // Both allocation sites feed one shared counter, so the TaskMemAlloc call is number 1 and the
    // ObjectNew call is number 2, the one that fails.
    pal::fault::FailNth(Site::AnyAllocation, 2);
    EXPECT_FALSE(pal::fault::ShouldFail(Site::TaskMemAlloc));
    EXPECT_TRUE(pal::fault::ShouldFail(Site::ObjectNew));
    EXPECT_EQ(pal::fault::CallCount(Site::AnyAllocation), 2u);
    // Unlike FailNth, this does not wear off after one failure; it lasts until Reset.
    pal::fault::FailAlways(Site::RegistryWrite, true);
    EXPECT_TRUE(pal::fault::ShouldFail(Site::RegistryWrite));
    EXPECT_TRUE(pal::fault::ShouldFail(Site::RegistryWrite));
    pal::fault::Reset();
    EXPECT_FALSE(pal::fault::ShouldFail(Site::RegistryWrite));
}

namespace {

DWORD WINAPI DoNothing(LPVOID) {
    return 0;
}

}  // namespace

// Each site armed makes the system function it stands in front of fail, on
// Windows too, where the sites replace the program's import slots.
TEST(Fault, EachSiteFailsTheFunctionItGuards) {
    struct Case {
        const char* what;
        Site site;
        // Makes the guarded call and returns true when it failed, by that function's own sign of
        // failure: a null result, an error code or 0.
        bool (*fails)();
    };
    const Case cases[] = {
        {"CoTaskMemAlloc", Site::TaskMemAlloc, [] { return CoTaskMemAlloc(16) == nullptr; }},
        {"CreateEventW", Site::EventCreation,
         [] { return CreateEventW(nullptr, TRUE, FALSE, nullptr) == nullptr; }},
        {"CreateThread", Site::CreateThread,
         [] { return CreateThread(nullptr, 0, DoNothing, nullptr, 0, nullptr) == nullptr; }},
        {"RegCreateKeyExW", Site::RegistryWrite,
         [] {
             HKEY key = nullptr;
             return RegCreateKeyExW(HKEY_CURRENT_USER, W("Software\\Tavik\\FaultSite"), 0, nullptr,
                                    0, KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS;
         }},
        {"MultiByteToWideChar", Site::CodePageConversion,
         [] {
             // Four units are ample for three letters, so a result of 0 cannot come from a short
             // buffer.
             WCHAR wide[4] = {};
             return MultiByteToWideChar(CP_UTF8, 0, "abc", 3, wide, 4) == 0;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        pal::fault::Reset();
        pal::fault::FailAlways(c.site, true);
        EXPECT_TRUE(c.fails());
        // Shows that the call really passed through the site and did not fail for a reason of its
        // own.
        EXPECT_GE(pal::fault::CallCount(c.site), 1u);
        pal::fault::Reset();
    }
}
