// Output files appear under their names only when finished, and WAV files
// carry the sizes of what was written.
#include <gtest/gtest.h>

#include <filesystem>

#include "fixture_files.h"
#include "output_file.h"
#include "wav_writer.h"

namespace tavik::render {
namespace {

namespace fs = std::filesystem;

class OutputFileTest : public ::testing::Test {
  protected:
    void SetUp() override { m_folder = test::NewTempFolder("output-files"); }
    void TearDown() override { fs::remove_all(m_folder); }

    std::vector<std::string> FolderNames() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(m_folder))
            names.push_back(entry.path().filename());
        return names;
    }
    std::string PathOf(const char* name) const { return (m_folder / name).string(); }

    fs::path m_folder;
};

TEST_F(OutputFileTest, AppearsOnlyWhenCommitted) {
    std::string error;
    auto file = OutputFile::Create(PathOf("out.mp3"), &error);
    ASSERT_TRUE(file) << error;
    ASSERT_TRUE(file->Append("abc", 3));
    EXPECT_FALSE(fs::exists(PathOf("out.mp3")));
    ASSERT_TRUE(file->Commit());
    file.reset();
    EXPECT_EQ(FolderNames(), std::vector<std::string>{"out.mp3"});
    EXPECT_EQ(test::ReadBytes(PathOf("out.mp3")), (std::vector<uint8_t>{'a', 'b', 'c'}));
}

TEST_F(OutputFileTest, AnUnfinishedFileLeavesNothingAndSparesTheOldOne) {
    test::WriteBytes(PathOf("out.mp3"), {'o', 'l', 'd'});
    std::string error;
    auto file = OutputFile::Create(PathOf("out.mp3"), &error);
    ASSERT_TRUE(file) << error;
    ASSERT_TRUE(file->Append("partial", 7));
    file.reset();
    EXPECT_EQ(FolderNames(), std::vector<std::string>{"out.mp3"});
    EXPECT_EQ(test::ReadBytes(PathOf("out.mp3")), (std::vector<uint8_t>{'o', 'l', 'd'}));
}

TEST_F(OutputFileTest, ReportsWhatCannotBeCreatedOrWritten) {
    std::string error;
    EXPECT_FALSE(OutputFile::Create(PathOf("no/such/folder/out.mp3"), &error));
    EXPECT_EQ(error, "No such file or directory");

    // Not a regular file: written in place, and a full device refuses.
    auto full = OutputFile::Create("/dev/full", &error);
    ASSERT_TRUE(full) << error;
    EXPECT_FALSE(full->Seekable());
    std::vector<uint8_t> block(1 << 16, 0);
    EXPECT_FALSE(full->Append(block.data(), block.size()));
    EXPECT_EQ(full->Error(), "cannot write: No space left on device");
    EXPECT_EQ(full->ErrorCode(), HRESULT_FROM_WIN32(112));
}

uint32_t Little(const std::vector<uint8_t>& bytes, size_t at, int size) {
    uint32_t value = 0;
    for (int i = size - 1; i >= 0; --i) value = (value << 8) | bytes[at + static_cast<size_t>(i)];
    return value;
}

TEST_F(OutputFileTest, WavHeaderDescribesTheFramesWritten) {
    std::string error;
    WavWriter wav(OutputFile::Create(PathOf("pcm.wav"), &error));
    ASSERT_TRUE(wav.Begin(22050, 2));
    const int16_t samples[] = {1, -1, 2, -2, 3, -3};
    ASSERT_TRUE(wav.AppendFrames(samples, 3));
    ASSERT_TRUE(wav.Finish(44100, 1));
    const std::vector<uint8_t> bytes = test::ReadBytes(PathOf("pcm.wav"));
    ASSERT_EQ(bytes.size(), 44u + 12u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "RIFF");
    EXPECT_EQ(Little(bytes, 4, 4), 36u + 12u);
    EXPECT_EQ(std::string(bytes.begin() + 8, bytes.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(Little(bytes, 20, 2), 1u);      // PCM
    EXPECT_EQ(Little(bytes, 22, 2), 2u);      // channels
    EXPECT_EQ(Little(bytes, 24, 4), 22050u);  // sample rate
    EXPECT_EQ(Little(bytes, 28, 4), 88200u);  // bytes per second
    EXPECT_EQ(Little(bytes, 32, 2), 4u);      // block align
    EXPECT_EQ(Little(bytes, 34, 2), 16u);     // bits per sample
    EXPECT_EQ(Little(bytes, 40, 4), 12u);     // data bytes
    EXPECT_EQ(static_cast<int16_t>(Little(bytes, 46, 2)), -1);
}

TEST_F(OutputFileTest, WavWithoutAudioHasTheHeaderOfTheFormatGiven) {
    std::string error;
    WavWriter wav(OutputFile::Create(PathOf("pcm.wav"), &error));
    ASSERT_TRUE(wav.Finish(48000, 1));
    const std::vector<uint8_t> bytes = test::ReadBytes(PathOf("pcm.wav"));
    ASSERT_EQ(bytes.size(), 44u);
    EXPECT_EQ(Little(bytes, 4, 4), 36u);
    EXPECT_EQ(Little(bytes, 22, 2), 1u);      // channels
    EXPECT_EQ(Little(bytes, 24, 4), 48000u);  // sample rate
    EXPECT_EQ(Little(bytes, 28, 4), 96000u);  // bytes per second
    EXPECT_EQ(Little(bytes, 32, 2), 2u);      // block align
    EXPECT_EQ(Little(bytes, 40, 4), 0u);      // data bytes
}

}  // namespace
}  // namespace tavik::render
