// Every file of the shared corpus through the command: each one plays to
// its end or is refused in one line, and `info` on all of them at once
// reports each in turn.
#include <algorithm>
#include <filesystem>
#include <regex>

#include "command_fixture.h"

namespace tavik::test {
namespace {

// Gathers the corpus's .mp3 and .id3 files in sorted order and holds the command to one contract
// for them: a file plays whole, or it fails with the same reason on stderr and in the JSON. No
// file is expected by name to succeed; the JSON's error field decides which checks apply. One test
// plays the files singly and empties the folder after each, because it compares the folder's exact
// contents. The other gives the whole list to a single `info` and rebuilds the expected stderr
// from the objects returned.
std::vector<std::string> CorpusMp3Files() {
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(CorpusFile(""))) {
        const std::string extension = entry.path().extension().string();
        if (extension == ".mp3" || extension == ".id3") files.push_back(entry.path().string());
    }
    // A directory is listed in no set order; sorting makes runs comparable.
    std::sort(files.begin(), files.end());
    return files;
}

// "tavik: FILE: REASON (0xHHHHHHHH)", the HRESULT being the JSON's.
void ExpectOneErrorLine(const std::string& err, const std::string& file,
                        const nlohmann::json& object) {
    const std::vector<std::string> lines = Lines(err);
    ASSERT_EQ(lines.size(), 1u) << err;
    EXPECT_EQ(lines[0], "tavik: " + file + ": " + object.at("error").get<std::string>() + " (" +
                            object.at("hresult").get<std::string>() + ")");
}

class CorpusCommand : public CommandTest {
  protected:
    void SetUp() override {
        CommandTest::SetUp();
        // A skip in the base SetUp returns only from there, so it is asked for again here.
        if (IsSkipped()) return;
        if (!CorpusPresent()) GTEST_SKIP() << "the shared corpus is absent";
        Register();
    }
};

TEST_F(CorpusCommand, EachFilePlaysToItsEndOrIsRefusedInOneLine) {
    const std::regex hresult("0x[0-9A-F]{8}");
    for (const std::string& file : CorpusMp3Files()) {
        SCOPED_TRACE(file);
        CommandResult result;
        const nlohmann::json play =
            TavikJson({"play", file, "--json", "--out", "frames.mp3", "--wav", "pcm.wav"}, &result);
        ASSERT_TRUE(play.is_object());
        EXPECT_TRUE(std::regex_match(play.at("hresult").get<std::string>(), hresult));
        if (play.at("error").is_null()) {
            EXPECT_EQ(result.status, 0);
            EXPECT_EQ(result.err, "");
            EXPECT_EQ(play.at("ended"), "complete");
            EXPECT_EQ(FolderNames(), (std::vector<std::string>{"frames.mp3", "pcm.wav"}));
            // The JSON's byte count is that of the frames written, not of the WAV file.
            EXPECT_EQ(ReadBytes(InFolder("frames.mp3")).size(), play.at("bytes").get<size_t>());
        } else {
            EXPECT_EQ(result.status, 3);
            ExpectOneErrorLine(result.err, file, play);
            EXPECT_TRUE(play.at("ended").is_null());
            // Both outputs were asked for, and neither may remain.
            EXPECT_EQ(FolderNames(), std::vector<std::string>{});
        }
        // The names are collected once before the loop, so removing files does not disturb it.
        for (const std::string& name : FolderNames()) std::filesystem::remove(InFolder(name));
    }
}

TEST_F(CorpusCommand, InfoReportsEveryFileInTurn) {
    const std::vector<std::string> files = CorpusMp3Files();
    std::vector<std::string> args = {"info", "--json"};
    args.insert(args.end(), files.begin(), files.end());
    CommandResult result;
    const nlohmann::json info = TavikJson(args, &result);
    ASSERT_TRUE(info.is_array());
    // Fatal, because the loop indexes info by the position in files.
    ASSERT_EQ(info.size(), files.size());
    std::vector<std::string> failures;
    for (size_t i = 0; i < files.size(); ++i) {
        const nlohmann::json& object = info.at(i);
        EXPECT_EQ(object.at("file"), files[i]);
        if (object.at("error").is_null()) continue;
        failures.push_back("tavik: " + files[i] + ": " + object.at("error").get<std::string>() +
                           " (" + object.at("hresult").get<std::string>() + ")");
    }
    EXPECT_EQ(Lines(result.err), failures);
    // One refused file is enough to make the whole run's status 3.
    EXPECT_EQ(result.status, failures.empty() ? 0 : 3);
}

}  // namespace
}  // namespace tavik::test
