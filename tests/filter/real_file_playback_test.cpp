// Files from real encoders played through the filter from start to end: the
// samples carry exactly the file's audio region, and libmpg123 decodes them
// to as many PCM frames as it decodes from the file itself.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include <mpg123.h>

#include "log_capture.h"
#include "skipped_spans.h"
#include "source_harness.h"
#include "test_data.h"

namespace tavik::test {
namespace {

// A file that can't be opened gives an empty result and no error, so a caller that needs content
// has to test for it.
Bytes ReadFile(const std::string& path) {
    // Binary mode matters: text mode on Windows turns CR LF pairs into LF, which would shift each
    // later byte away from its offset in the file.
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// PCM frames (samples per channel) that libmpg123 decodes from the bytes.
long long DecodedPcmFrames(const Bytes& bytes) {
    // The whole buffer is fed in one call, and frames are then pulled out until the decoder
    // returns something other than audio or a format change. Without a handle the result is -1,
    // which no real count can equal.
    mpg123_handle* handle = mpg123_new(nullptr, nullptr);
    EXPECT_NE(handle, nullptr);
    if (handle == nullptr) return -1;
    mpg123_param(handle, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
    EXPECT_EQ(mpg123_open_feed(handle), MPG123_OK);
    EXPECT_EQ(mpg123_feed(handle, bytes.data(), bytes.size()), MPG123_OK);
    long long frames = 0;
    int channels = 0;
    for (;;) {
        off_t number = 0;
        unsigned char* audio = nullptr;
        size_t size = 0;
        const int result = mpg123_decode_frame(handle, &number, &audio, &size);
        // The decoder reports a format before the first audio in it, so channels is set by the
        // time the division below needs it. This result carries no audio, hence the continue.
        if (result == MPG123_NEW_FORMAT) {
            long rate = 0;
            int encoding = 0;
            mpg123_getformat(handle, &rate, &channels, &encoding);
            continue;
        }
        // With no more input to feed, MPG123_NEED_MORE is the normal way out. A decoding error
        // also ends the loop, and the frames counted so far are returned.
        if (result != MPG123_OK) break;
        // Size is in bytes and the samples are taken as 16-bit: 4608 bytes of stereo give 4608 /
        // (2 * 2) = 1152 frames.
        frames += static_cast<long long>(size) / (2 * channels);
    }
    mpg123_delete(handle);
    return frames;
}

// The audio region is half-open: audioBegin is the offset of its first byte, audioEnd the offset
// just past its last.
struct EncodedFile {
    std::string name;
    size_t audioBegin;
    size_t audioEnd;
};

// Test names and failure messages show the case, not its bytes.
void PrintTo(const EncodedFile& c, std::ostream* os) {
    *os << c.name;
}

// Runs while the parameterized tests are being set up, before a test body starts. A table that
// can't be opened gives an empty list.
std::vector<EncodedFile> EncoderFixtures() {
    std::ifstream in(TestData("encoders/expected.tsv"));
    std::string line;
    std::getline(in, line);  // the column names
    std::vector<EncodedFile> files;
    while (std::getline(in, line)) {
        std::vector<std::string> fields;
        std::stringstream row(line);
        for (std::string field; std::getline(row, field, '\t');) fields.push_back(field);
        // Columns 7 and 8, counted from zero, are read below, so a shorter row, such as a blank
        // line, is skipped rather than indexed out of range.
        if (fields.size() < 9) continue;
        files.push_back({fields[0], std::stoul(fields[7]), std::stoul(fields[8])});
    }
    return files;
}

// libmpg123 is initialized once, before the first test of the suite. The registry settings are
// cleared before each test, so values left by another test don't change how the filter loads or
// plays.
class EncoderFilePlaybackTest : public ::testing::TestWithParam<EncodedFile> {
  protected:
    static void SetUpTestSuite() { ASSERT_EQ(mpg123_init(), MPG123_OK); }
    void SetUp() override { ClearSettings(); }
};

TEST_P(EncoderFilePlaybackTest, DeliversTheAudioRegionThatDecodesLikeTheFile) {
    const EncodedFile& f = GetParam();
    const std::string path = TestData("encoders/" + f.name);
    const Bytes file = ReadFile(path);
    ASSERT_FALSE(file.empty());
    SourceGraph graph(ToUtf16(path));
    ASSERT_TRUE(graph.Connected());
    ASSERT_EQ(graph.PlayToEnd(), EC_COMPLETE);

    const Bytes delivered = graph.Sink().Bytes();
    // The comparison is exact in both directions: a tag byte let through fails it just as a
    // missing audio byte does.
    EXPECT_EQ(delivered, Bytes(file.begin() + static_cast<std::ptrdiff_t>(f.audioBegin),
                               file.begin() + static_cast<std::ptrdiff_t>(f.audioEnd)));
    for (const ReceivedSample& sample : graph.Sink().Samples()) {
        EXPECT_FALSE(sample.timeValid);
        EXPECT_FALSE(sample.discontinuity);
    }
    // Both counts come from the same decoder, so a difference means that the bytes left out around
    // the region mattered to decoding.
    EXPECT_EQ(DecodedPcmFrames(delivered), DecodedPcmFrames(file));
}

INSTANTIATE_TEST_SUITE_P(Encoders, EncoderFilePlaybackTest, ::testing::ValuesIn(EncoderFixtures()),
                         [](const ::testing::TestParamInfo<EncodedFile>& info) {
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names, so the name is cut at its first dot. Fixtures must therefore
                             // differ before that dot.
                             std::string name =
                                 info.param.name.substr(0, info.param.name.find('.'));
                             return name;
                         });

// The shared corpus: whatever a file holds, what is delivered is the file's
// bytes in order from the first frame on, less what the reader says it passed
// over, and the stream ends.
TEST(CorpusPlaybackTest, EveryLoadableFileDeliversItsBytesInOrderAndEnds) {
    const std::filesystem::path corpus(CorpusFolder());
    if (!std::filesystem::is_directory(corpus)) {
        GTEST_SKIP() << "no corpus at " << corpus;
    }
    ClearSettings();
    int played = 0;
    for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
        if (entry.path().extension() != ".mp3") continue;
        SCOPED_TRACE(entry.path().filename().string());
        LogCapture quiet;
        SourceGraph graph(ToUtf16(entry.path().string()));
        if (graph.LoadResult() != S_OK || graph.Connect() != S_OK) continue;
        const DWORD begin = graph.Source().Filter()->m_pReader->m_nlBegin;
        const LONG ended = graph.PlayToEnd();
        EXPECT_TRUE(ended == EC_COMPLETE || ended == EC_ERRORABORT) << ended;
        const Bytes file = ReadFile(entry.path().string());
        const Bytes delivered = graph.Sink().Bytes();
        const Bytes expected = BytesLessSkipped(file.data(), file.size(), begin, quiet.Lines());
        ASSERT_LE(delivered.size(), expected.size());
        EXPECT_TRUE(std::equal(delivered.begin(), delivered.end(), expected.begin()));
        ++played;
    }
    EXPECT_GT(played, 0);
}

}  // namespace
}  // namespace tavik::test
