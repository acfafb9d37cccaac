// Damage inside the audio: delivery and the seek walk both pass it to the
// next frame that the headers after it confirm, so that they deliver the same
// frames and record the same, true positions; at a tag the audio ends.
#include <gtest/gtest.h>

#include <cstdio>
#include <numeric>
#include <ostream>
#include <string>

#include "reader_on_file.h"
#include "stream_builder.h"

namespace {

using namespace tavik::test;

const FrameSpec kCbr{};  // MPEG-1 Layer III, 128 kbit/s, 44.1 kHz: 417-byte frames
const FrameSpec k48kHz{.kbps = 128, .sampleRate = 48000};
constexpr std::size_t kWindow = 64 * 1024;

std::string Hex(const char* format, std::size_t value) {
    char line[96];
    std::snprintf(line, sizeof line, format, static_cast<unsigned>(value));
    return line;
}

// The decoder's two lines for a header without sync read at `at`.
Lines NoSyncAt(std::size_t at) {
    return {"Not a valid MP3 frame header.",
            Hex("Not a valid MP3 frame header, nCurPos 0x%X", at + 4)};
}

std::string SyncLost(std::size_t at, std::size_t skipped) {
    char line[96];
    std::snprintf(line, sizeof line, "Lost frame sync at 0x%X, skipped %u bytes",
                  static_cast<unsigned>(at), static_cast<unsigned>(skipped));
    return line;
}

std::vector<std::size_t> Range(std::size_t from, std::size_t to) {
    std::vector<std::size_t> frames(to - from);
    std::iota(frames.begin(), frames.end(), from);
    return frames;
}

std::vector<std::size_t> Chain(std::initializer_list<std::vector<std::size_t>> parts) {
    std::vector<std::size_t> joined;
    for (const auto& part : parts) joined.insert(joined.end(), part.begin(), part.end());
    return joined;
}

Bytes Text(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

struct DamageCase {
    std::string name;
    StreamBuilder stream;
    std::vector<std::size_t> delivered;  // the builder's frame numbers
    Lines damageLines;                   // what passing the damage logs
    Lines endLines;                      // the reader's lines where the stream ends
    DWORD duration;
    DWORD afterDamage = 0;  // the index of the first frame past the damage
};

void PrintTo(const DamageCase& c, std::ostream* out) {
    *out << c.name;
}

// Sixty frames with their damage; the averaging of the load stops at it.
StreamBuilder Sixty() {
    return StreamBuilder().Frames(kCbr, 60);
}

std::vector<DamageCase> DamageCases() {
    std::vector<DamageCase> cases;
    const Lines atTheEnd = {"Read frame header error"};
    {
        StreamBuilder s = Sixty().ZeroHeader(40);
        const std::size_t at = s.FrameOffset(40);
        cases.push_back({"ZeroedHeader", s, Chain({Range(0, 40), Range(41, 60)}),
                         Join({NoSyncAt(at), {SyncLost(at, 417)}}), atTheEnd, 1563, 40});
    }
    {
        StreamBuilder s = Sixty().JunkBefore(30, Junk(200, 'x'));
        const std::size_t at = s.FrameOffset(30) - 200;
        cases.push_back({"JunkBeforeAFrame", s, Range(0, 60),
                         Join({NoSyncAt(at), {SyncLost(at, 200)}}), atTheEnd, 1576, 30});
    }
    {
        // Frame 20 is read whole from where it begins, 100 bytes into frame
        // 21; frame 21 is lost.
        StreamBuilder s = Sixty().Cut(20, 200, 100);
        const std::size_t at = s.FrameOffset(21) + 100;
        cases.push_back({"BytesCutOutOfAFrame", s, Chain({Range(0, 21), Range(22, 60)}),
                         Join({NoSyncAt(at), {SyncLost(at, 417 - 100)}}), atTheEnd, 1557, 21});
    }
    {
        // 4 KiB of zeros from 100 bytes into frame 25 over the headers of 26 to 35.
        StreamBuilder s = Sixty();
        s.ZeroSpan(s.FrameOffset(25) + 100, 4096);
        const std::size_t at = s.FrameOffset(26);
        cases.push_back({"ZeroedSector", s, Chain({Range(0, 26), Range(36, 60)}),
                         Join({NoSyncAt(at), {SyncLost(at, 10 * 417)}}), atTheEnd, 1563, 26});
    }
    {
        // A valid header in the junk is not followed by another: passed over.
        StreamBuilder s =
            Sixty().JunkBefore(10, Concat({Junk(50, 'x'), FrameHeader(kCbr), Junk(50, 'x')}));
        const std::size_t at = s.FrameOffset(10) - 104;
        cases.push_back({"FalseSyncInTheJunk", s, Range(0, 60),
                         Join({NoSyncAt(at), {SyncLost(at, 104)}}), atTheEnd, 1570, 10});
    }
    {
        // The frames after the damage are confirmed by reaching the end.
        StreamBuilder two = StreamBuilder().Frames(kCbr, 10).Block(Junk(100, 'x')).Frames(kCbr, 2);
        const std::size_t at = two.FrameOffset(10) - 100;
        cases.push_back({"TwoFramesToTheEnd", two, Range(0, 12),
                         Join({NoSyncAt(at), {SyncLost(at, 100)}}), atTheEnd, 319, 10});
        StreamBuilder one = StreamBuilder().Frames(kCbr, 10).Block(Junk(100, 'x')).Frames(kCbr, 1);
        cases.push_back({"OneFrameToTheEnd", one, Range(0, 11),
                         Join({NoSyncAt(at), {SyncLost(at, 100)}}), atTheEnd, 292, 10});
    }
    {
        // The window: 64 KiB of candidates from the byte after the failed header.
        StreamBuilder within =
            StreamBuilder().Frames(kCbr, 10).Block(Junk(kWindow, 'x')).Frames(kCbr, 10);
        const std::size_t at = within.FrameOffset(10) - kWindow;
        cases.push_back({"FrameAtTheEndOfTheWindow", within, Range(0, 20),
                         Join({NoSyncAt(at), {SyncLost(at, kWindow)}}), atTheEnd, 4617, 10});
        StreamBuilder beyond =
            StreamBuilder().Frames(kCbr, 10).Block(Junk(kWindow + 1, 'x')).Frames(kCbr, 10);
        cases.push_back({"FrameBeyondTheWindow", beyond, Range(0, 10), {}, NoSyncAt(at), 4617});
    }
    {
        // Frames of another sample rate are no stream to go on with.
        StreamBuilder s = StreamBuilder().Frames(kCbr, 10).Block(Junk(100, 'x')).Frames(k48kHz, 10);
        const std::size_t at = s.FrameOffset(10) - 100;
        cases.push_back({"OtherSampleRateAfterTheDamage", s, Range(0, 10), {}, NoSyncAt(at), 506});
    }
    // At a tag's id, or junk before one, the audio ends.
    for (const char* id : {"ID3", "TAG", "APETAGEX", "LYRICSBEGIN", "3DI"}) {
        for (const std::size_t junk : {0, 20}) {
            StreamBuilder s = StreamBuilder()
                                  .Frames(kCbr, 10)
                                  .Block(Junk(junk, 'x'))
                                  .Block(Concat({Text(id), Junk(40, 'x')}))
                                  .Frames(kCbr, 10);
            const std::size_t at = s.FrameOffset(10) - junk - 40 - std::string(id).size();
            const std::string name = std::string(junk ? "JunkThen" : "") + "TagId" +
                                     (id[0] == '3' ? std::string("Footer") : std::string(id));
            const DWORD duration =
                static_cast<DWORD>((20 * 417 + 40 + junk + std::string(id).size()) / 16);
            cases.push_back({name, s, Range(0, 10), {}, NoSyncAt(at), duration});
        }
    }
    return cases;
}

class Resync : public ::testing::TestWithParam<DamageCase> {};

// Delivery from the start: the frames past the damage, each as written, and
// the lines; the end then comes as without damage.
TEST_P(Resync, DeliveryPassesTheDamage) {
    const DamageCase& c = GetParam();
    const Bytes bytes = c.stream.Build();
    const std::vector<BuiltFrame> built = c.stream.BuiltFrames();
    ReaderOnFile file(bytes);
    ASSERT_EQ(file.Load(), 1);
    EXPECT_EQ(file->m_nDuration, c.duration);
    file.ClearLog();

    const std::vector<DeliveredFrame> delivered = file.Deliver();
    ASSERT_EQ(delivered.size(), c.delivered.size());
    for (std::size_t i = 0; i < delivered.size(); ++i) {
        const BuiltFrame& frame = built[c.delivered[i]];
        EXPECT_EQ(delivered[i].offset, frame.offset) << "frame " << i;
        const auto begin = bytes.begin() + delivered[i].offset;
        EXPECT_EQ(delivered[i].bytes, Bytes(begin, begin + delivered[i].bytes.size())) << i;
        if (!frame.damaged) {
            EXPECT_EQ(delivered[i].bytes, frame.bytes) << "frame " << i;
        }
    }
    EXPECT_EQ(file.Log(), Join({c.damageLines, c.endLines}));
}

// A seek walks by the same rule: frame N is where delivery found it, and the
// index holds the true positions.
TEST_P(Resync, TheSeekWalkFindsTheFramesDeliveryFinds) {
    const DamageCase& c = GetParam();
    const Bytes bytes = c.stream.Build();
    ReaderOnFile played(bytes);
    ASSERT_EQ(played.Load(), 1);
    const std::vector<DeliveredFrame> delivered = played.Deliver();
    ReaderOnFile walked(bytes);
    ASSERT_EQ(walked.Load(), 1);
    walked.ClearLog();

    // The last frame whose entry delivery records (the last entry is the end's).
    const DWORD last =
        std::min<DWORD>(static_cast<DWORD>(delivered.size()), walked->m_nFrameCount - 1) - 1;
    ASSERT_EQ(walked->SeekToFrame(last), 1);
    EXPECT_EQ(walked->TellFile(), static_cast<LONG>(delivered[last].offset));
    const std::vector<DWORD> playedIndex = played.Index();
    const std::vector<DWORD> walkedIndex = walked.Index();
    for (DWORD i = 0; i <= last; ++i) {
        EXPECT_EQ(walkedIndex[i], delivered[i].offset) << i;
        EXPECT_EQ(playedIndex[i], delivered[i].offset) << i;
    }
    EXPECT_EQ(walked.Log(), last >= c.afterDamage ? c.damageLines : Lines{});
}

INSTANTIATE_TEST_SUITE_P(Damage, Resync, ::testing::ValuesIn(DamageCases()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
