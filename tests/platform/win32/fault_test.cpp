#include <gtest/gtest.h>

#include "pal/fault.h"

using pal::fault::Site;

TEST(Fault, NthCallFailsOnceAndCountsAreKept) {
    pal::fault::Reset();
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
    pal::fault::FailNth(Site::AnyAllocation, 2);
    EXPECT_FALSE(pal::fault::ShouldFail(Site::TaskMemAlloc));
    EXPECT_TRUE(pal::fault::ShouldFail(Site::ObjectNew));
    EXPECT_EQ(pal::fault::CallCount(Site::AnyAllocation), 2u);
    pal::fault::FailAlways(Site::RegistryWrite, true);
    EXPECT_TRUE(pal::fault::ShouldFail(Site::RegistryWrite));
    EXPECT_TRUE(pal::fault::ShouldFail(Site::RegistryWrite));
    pal::fault::Reset();
    EXPECT_FALSE(pal::fault::ShouldFail(Site::RegistryWrite));
}
