// Seeking in a stream loaded as constant-bitrate: frame N is placed from the
// bitrate and the sample rate where three headers of the stream confirm it,
// without walking the frames before it, and is the frame the walk finds for
// every start; where the place holds no such frame, the walk finds it.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>

#include "reader_on_file.h"
#include "stream_builder.h"

namespace {

using namespace tavik::test;

const FrameSpec k44kHz{};  // 128 kbit/s: 417.96 bytes a frame on average
const FrameSpec k44kHz160{.kbps = 160};
const FrameSpec k48kHz{.kbps = 128, .sampleRate = 48000};  // 384 bytes exactly
const FrameSpec k22kHz{.version = Mpeg::V2, .kbps = 64, .sampleRate = 22050};
const FrameSpec k11kHz{.version = Mpeg::V25, .kbps = 32, .sampleRate = 11025};
const FrameSpec k8kHz{.version = Mpeg::V25, .kbps = 16, .sampleRate = 8000};  // 144 bytes

// A walk over fewer frames than this is not worth placing a frame for.
constexpr DWORD kShortWalk = 32;

struct SeekCase {
    std::string name;
    StreamBuilder stream;
    DWORD placedUpTo;  // frames from it on are found by the walk
};

void PrintTo(const SeekCase& c, std::ostream* out) {
    *out << c.name;
}

std::vector<SeekCase> SeekCases() {
    return {
        {"Padded44kHz", StreamBuilder().PaddedFrames(k44kHz, 1500), 1500},
        {"Unpadded48kHz", StreamBuilder().Frames(k48kHz, 1500), 1500},
        {"InfoFrameFirst",
         StreamBuilder().Frame(InfoFrame(k44kHz, 1500)).PaddedFrames(k44kHz, 1499), 1500},
        {"Mpeg2Padded22kHz", StreamBuilder().PaddedFrames(k22kHz, 1500), 1500},
        {"Mpeg25Padded11kHz", StreamBuilder().PaddedFrames(k11kHz, 1500), 1500},
        {"Mpeg25Unpadded8kHz", StreamBuilder().Frames(k8kHz, 1500), 1500},
        // Never padded at 44.1 kHz: the frames fall behind the mean by a byte
        // every 25 frames (after 433 frames the next one stands where frame
        // 433 should), and the walk finds them.
        {"Unpadded44kHz", StreamBuilder().Frames(k44kHz, 1500), 0},
        // Constant for the 1200 frames that loading averages, then 160 kbit/s;
        // a placed frame needs two more of its bitrate after it.
        {"ConstantForTheFirst1200Frames",
         StreamBuilder().PaddedFrames(k44kHz, 1200).PaddedFrames(k44kHz160, 300), 1198},
    };
}

class ConstantBitrateSeek : public ::testing::TestWithParam<SeekCase> {
  protected:
    static void Forget(CMP3Reader& reader) {
        std::fill(reader.m_pFramePos, reader.m_pFramePos + reader.m_nFrameCount, 0);
    }
    // Entries known past entry 0 (which holds the beginning, offset 0 here).
    static DWORD KnownEntries(ReaderOnFile& file) {
        const std::vector<DWORD> index = file.Index();
        return static_cast<DWORD>(
            std::count_if(index.begin() + 1, index.end(), [](DWORD entry) { return entry != 0; }));
    }
};

TEST_P(ConstantBitrateSeek, FindsTheFrameOfEveryStartWithoutWalkingToIt) {
    const SeekCase& c = GetParam();
    const std::vector<BuiltFrame> frames = c.stream.BuiltFrames();
    ReaderOnFile file(c.stream.Build());
    ASSERT_EQ(file.Load(), 1);
    ASSERT_EQ(file->m_bVBR, 0);
    file.ClearLog();
    // The last entry stands for the end of the audio.
    const DWORD last = std::min<DWORD>(static_cast<DWORD>(frames.size()), file->m_nFrameCount - 1);
    for (DWORD n = 0; n < last; ++n) {
        Forget(file.Reader());
        ASSERT_EQ(file->SeekToFrame(n), 1) << n;
        ASSERT_EQ(file->TellFile(), static_cast<LONG>(frames[n].offset)) << n;
        // The current-frame fields describe frame n.
        ASSERT_EQ(file->m_nFrameSize, frames[n].bytes.size()) << n;
        if (n > kShortWalk && n < c.placedUpTo) {
            ASSERT_EQ(KnownEntries(file), 1u) << n;
        } else {
            ASSERT_EQ(KnownEntries(file), n) << n;
        }
    }
    EXPECT_TRUE(file.Log().empty());
}

// The walk, for comparison: the same frame at every tenth start.
TEST_P(ConstantBitrateSeek, IsTheFrameTheWalkFinds) {
    const SeekCase& c = GetParam();
    const Bytes bytes = c.stream.Build();
    ReaderOnFile placed(bytes);
    ReaderOnFile walked(bytes);
    ASSERT_EQ(placed.Load(), 1);
    ASSERT_EQ(walked.Load(), 1);
    walked->m_bVBR = 1;
    for (DWORD n = 0; n + 1 < placed->m_nFrameCount; n += 10) {
        Forget(placed.Reader());
        Forget(walked.Reader());
        ASSERT_EQ(placed->SeekToFrame(n), walked->SeekToFrame(n)) << n;
        ASSERT_EQ(placed->TellFile(), walked->TellFile()) << n;
    }
}

INSTANTIATE_TEST_SUITE_P(Streams, ConstantBitrateSeek, ::testing::ValuesIn(SeekCases()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
