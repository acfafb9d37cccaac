// Allocation failures while tags are read: frame buffers, text buffers and
// the string objects themselves.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "id3_tag_reading.h"
#include "pal/fault.h"

namespace {

using namespace tavik::test;
using pal::fault::Site;
using Lines = std::vector<std::string>;

class TagAllocation : public ::testing::Test {
  protected:
    void SetUp() override { pal::fault::Reset(); }
    void TearDown() override { pal::fault::Reset(); }

    static Bytes File() {
        return Concat({Id3v2Builder(4)
                           .Text("TIT2", 0, Chars("One"))
                           .Text("TIT2", 0, Chars("Two"))
                           .Text("TPE1", 0, Chars("Lead"))
                           .Padding(16)
                           .Build(),
                       Bytes(300, 0x55),
                       Id3v1Tag{.title = "V1 title",
                                .artist = "V1 artist",
                                .album = "V1 album",
                                .comment = "V1 comment"}
                           .Build()});
    }
};

TEST_F(TagAllocation, FrameBufferFailureEndsID3v2Reading) {
    TagReading reading(File());
    pal::fault::FailNth(Site::TaskMemAlloc, 1);
    reading.ReadID3v2();
    EXPECT_EQ(reading.Log(), Lines{"Memory not enough!"});
    EXPECT_EQ(reading.Texts(), TagTexts{});
}

// The first title's text buffer fails: its field holds a string without text,
// which keeps the second title out.
TEST_F(TagAllocation, TextBufferFailureStillFillsTheField) {
    TagReading reading(File());
    pal::fault::FailNth(Site::TaskMemAlloc, 2);
    reading.ReadID3v2();
    EXPECT_EQ(reading.Log(), (Lines{"Memory not enough!", "Init Assign Fail!",
                                    "Init CID3String Fail!", "Exceed ID3 frame length"}));
    EXPECT_EQ(reading.Texts(), TagTexts{.artist = u"Lead"});
}

// A string object that cannot be made leaves its field to the next frame.
TEST_F(TagAllocation, StringObjectFailureLeavesFieldEmpty) {
    TagReading reading(File());
    pal::fault::FailNth(Site::ObjectNew, 1);
    reading.ReadID3v2();
    EXPECT_EQ(reading.Log(), Lines{"Exceed ID3 frame length"});
    EXPECT_EQ(reading.Texts(), (TagTexts{.title = u"Two", .artist = u"Lead"}));
}

TEST_F(TagAllocation, ID3v1StringObjectFailureLeavesThatFieldEmpty) {
    TagReading reading(
        Concat({Bytes(300, 0x55),
                Id3v1Tag{.title = "T", .artist = "A", .album = "B", .comment = "C"}.Build()}));
    pal::fault::FailNth(Site::ObjectNew, 2);
    reading.ReadID3v1();
    EXPECT_EQ(reading.Log(), Lines{});
    EXPECT_EQ(reading.Texts(), (TagTexts{.title = u"T", .description = u"C", .album = u"B"}));
}

// Failing each allocation in turn: reading always ends, every field holds its
// own text or nothing, and nothing leaks (the sanitizer build checks that).
TEST_F(TagAllocation, EveryAllocationFailingInTurn) {
    unsigned allocations = 0;
    {
        TagReading reading(File());
        pal::fault::Reset();
        reading.ReadBoth();
        allocations = pal::fault::CallCount(Site::AnyAllocation);
        // Title and artist from the leading tag keep the ID3v1 tag unread.
        ASSERT_EQ(reading.Texts(), (TagTexts{.title = u"One", .artist = u"Lead"}));
    }
    ASSERT_GT(allocations, 0u);
    for (unsigned n = 1; n <= allocations; ++n) {
        SCOPED_TRACE("allocation " + std::to_string(n));
        TagReading reading(File());
        pal::fault::FailNth(Site::AnyAllocation, n);
        reading.ReadBoth();
        const TagTexts texts = reading.Texts();
        EXPECT_TRUE(!texts.title || *texts.title == u"One" || *texts.title == u"Two" ||
                    *texts.title == u"V1 title");
        EXPECT_TRUE(!texts.artist || *texts.artist == u"Lead" || *texts.artist == u"V1 artist");
        EXPECT_TRUE(!texts.album || *texts.album == u"V1 album");
        EXPECT_TRUE(!texts.description || *texts.description == u"V1 comment");
        EXPECT_FALSE(texts.copyright || texts.baseURL);
        pal::fault::Reset();
    }
}

}  // namespace
