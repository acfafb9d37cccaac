// Loads a tagged file and reads all its frames as the pin does, failing the
// n-th allocation for every n until the run completes: each failure point
// must give the load result, tag texts and log lines its failure calls for,
// and leave nothing unreachable once the reader is gone.
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "leak_check.h"
#include "pal/fault.h"
#include "pin_order_reading.h"
#include "reader_on_file.h"

namespace {

using namespace tavik::test;
using pal::fault::Site;
using tavik::reliability::NothingLeaked;
using tavik::reliability::PinOrderReading;

using Text = std::optional<std::u16string>;

struct Tags {
    Text title, artist, album, description, copyright;
    bool operator==(const Tags&) const = default;
};

void PrintTo(const Tags& tags, std::ostream* out) {
    const auto show = [out](const char* name, const Text& text) {
        *out << name << "=" << (text ? "\"" + ToUtf8(*text) + "\"" : "none") << " ";
    };
    show("title", tags.title);
    show("artist", tags.artist);
    show("album", tags.album);
    show("description", tags.description);
    show("copyright", tags.copyright);
}

Text TextOf(LPCWSTR text) {
    return text ? Text(AsUtf16(text)) : std::nullopt;
}

Tags TagsOf(const CMP3Reader& reader) {
    return {TextOf(reader.GetTitle()), TextOf(reader.GetArtist()), TextOf(reader.GetAlbum()),
            TextOf(reader.GetDescription()), TextOf(reader.GetCopyright())};
}

const FrameSpec kFrame{Mpeg::V1, 3, 128, 48000};  // 384 bytes
constexpr std::size_t kFrames = 20;

// ID3v2 copyright and album, then ID3v1: the ID3v2 tag leaves the title
// empty, so the ID3v1 tag is read for the fields still empty.
Bytes TaggedFile() {
    return Concat(
        {Id3v2Builder(4)
             .Text("TCOP", 0, Chars("(c)"))
             .Text("TALB", 0, Chars("Album"))
             .Padding(64)
             .Build(),
         Frames(kFrame, kFrames),
         Id3v1Tag{.title = "Title", .artist = "Artist", .album = "V1 album", .comment = "Note"}
             .Build()});
}

// The header that ends the stream is the ID3v1 tag: two lines, the second
// with the position just past the 4 bytes read.
Lines EndOfAudioLines(const Bytes& file) {
    char position[80];
    std::snprintf(position, sizeof position, "Not a valid MP3 frame header, nCurPos 0x%X",
                  static_cast<unsigned>(file.size() - 128 + 4));
    return {"Not a valid MP3 frame header.", position};
}

const Lines kPaddingEnd = {"Exceed ID3 frame length"};
const Lines kNoMemory = {"Memory not enough!"};
const Lines kNoFrameText = {"Memory not enough!", "Init Assign Fail!", "Init CID3String Fail!"};
const Lines kNoFieldText = {"Memory not enough!", "Init Assign Fail!"};

struct Point {
    const char* allocation;
    int result;
    Tags tags;
    Lines log;  // after the open's lines
};

// One entry per allocation, in the order loading makes them. A text whose
// buffer failed still fills its field (without text), a string object that
// failed leaves its field to later frames or to the ID3v1 tag. Loading and
// then reading the frames each end at the ID3v1 tag.
std::vector<Point> Points(const Lines& endOfAudio) {
    const Tags all{u"Title", u"Artist", u"Album", u"Note", u"(c)"};
    const auto with = [&all](auto change) {
        Tags tags = all;
        change(tags);
        return tags;
    };
    const auto played = [&endOfAudio](const Lines& tagLines) {
        return Join({tagLines, endOfAudio, endOfAudio});
    };
    const Lines failedLoad = {"---LoadFile() => Not a valid MP3 file", "+fclose()", "-fclose()"};
    return {
        {"TCOP frame body", kReaderOk,
         with([](Tags& t) { t.copyright.reset(), t.album = u"V1 album"; }), played(kNoMemory)},
        {"TCOP string", kReaderOk, with([](Tags& t) { t.copyright.reset(); }), played(kPaddingEnd)},
        {"TCOP text", kReaderOk, with([](Tags& t) { t.copyright.reset(); }),
         played(Join({kNoFrameText, kPaddingEnd}))},
        {"TALB frame body", kReaderOk, with([](Tags& t) { t.album = u"V1 album"; }),
         played(kNoMemory)},
        {"TALB string", kReaderOk, with([](Tags& t) { t.album = u"V1 album"; }),
         played(kPaddingEnd)},
        {"TALB text", kReaderOk, with([](Tags& t) { t.album.reset(); }),
         played(Join({kNoFrameText, kPaddingEnd}))},
        {"ID3v1 title string", kReaderOk, with([](Tags& t) { t.title.reset(); }),
         played(kPaddingEnd)},
        {"ID3v1 title text", kReaderOk, with([](Tags& t) { t.title.reset(); }),
         played(Join({kPaddingEnd, kNoFieldText}))},
        {"ID3v1 artist string", kReaderOk, with([](Tags& t) { t.artist.reset(); }),
         played(kPaddingEnd)},
        {"ID3v1 artist text", kReaderOk, with([](Tags& t) { t.artist.reset(); }),
         played(Join({kPaddingEnd, kNoFieldText}))},
        {"ID3v1 comment string", kReaderOk, with([](Tags& t) { t.description.reset(); }),
         played(kPaddingEnd)},
        {"ID3v1 comment text", kReaderOk, with([](Tags& t) { t.description.reset(); }),
         played(Join({kPaddingEnd, kNoFieldText}))},
        {"first frame buffer", kReaderInvalidStream, all,
         Join({kPaddingEnd, {"Memory not enough, alloc 1st frame buffer fail!"}, failedLoad})},
        {"frame position array", kReaderInvalidStream, all,
         Join({kPaddingEnd, endOfAudio, {"Alloc Frame array fail."}, failedLoad})},
    };
}

class ReaderAllocationSweep : public ::testing::Test {
  protected:
    void SetUp() override { pal::fault::Reset(); }
    void TearDown() override { pal::fault::Reset(); }
};

TEST_F(ReaderAllocationSweep, EveryAllocationFailureGivesItsOutcome) {
    const Bytes file = TaggedFile();
    const Lines endOfAudio = EndOfAudioLines(file);
    const std::vector<Point> points = Points(endOfAudio);
    for (unsigned n = 1;; ++n) {
        SCOPED_TRACE("failing allocation " + std::to_string(n));
        pal::fault::Reset();
        unsigned allocations = 0;
        {
            ReaderOnFile reader(file);
            pal::fault::FailNth(Site::AnyAllocation, n);
            const int loaded = reader.Load();
            PinOrderReading pin;
            if (loaded == kReaderOk) {
                ASSERT_TRUE(pin.Negotiate(reader.Reader()));
                ASSERT_TRUE(pin.Start(reader.Reader(), 0));
                EXPECT_EQ(pin.Read(reader.Reader(), kFrames + 1),
                          PinOrderReading::Outcome::EndOfStream);
                EXPECT_EQ(pin.Frames(), kFrames) << "every frame is read after any failure";
            }
            allocations = pal::fault::CallCount(Site::AnyAllocation);
            const Tags tags = TagsOf(reader.Reader());
            const Lines log = reader.Log();
            if (allocations < n) {
                // The run needed fewer allocations: nothing failed, every point was swept.
                EXPECT_EQ(n - 1, points.size()) << "allocation points of the run";
                EXPECT_EQ(loaded, kReaderOk);
                EXPECT_EQ(tags, (Tags{u"Title", u"Artist", u"Album", u"Note", u"(c)"}));
                EXPECT_EQ(log, Join({OpenLines(), kPaddingEnd, endOfAudio, endOfAudio}));
                break;
            }
            ASSERT_LE(n, points.size()) << "an allocation the sweep does not know";
            const Point& point = points[n - 1];
            SCOPED_TRACE(point.allocation);
            EXPECT_EQ(loaded, point.result);
            EXPECT_EQ(tags, point.tags);
            EXPECT_EQ(log, Join({OpenLines(), point.log}));
        }
        EXPECT_TRUE(NothingLeaked());
    }
}

}  // namespace
