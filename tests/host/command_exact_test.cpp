// tavik info --exact and tavik play --exact: the ExactLayout setting for that
// run only, and the same setting read from the registry. LAME's file puts an
// Info frame in front of its 116 audio frames (ffprobe's packets, 3.030 s).
#include <fstream>
#include <string>

#include "command_fixture.h"
#include "test_data.h"

namespace tavik::test {
namespace {

const std::string kLameFile = TestData("encoders/lame_cbr128_44100_stereo.mp3");
constexpr long long kExactDuration = 30300000;  // 116 × 1152 / 44100 s, in 100 ns
constexpr long long kDefaultDuration = 30560000;

std::string FileText(const std::string& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST_F(CommandTest, ExactReadsTheLayoutForThatRunOnly) {
    Register();
    const nlohmann::json exact = TavikJson({"info", "--exact", "--json", kLameFile}).at(0);
    EXPECT_EQ(exact.at("duration"), kExactDuration);
    const nlohmann::json played =
        TavikJson({"play", "--exact", "--no-decode", "--json", kLameFile});
    EXPECT_EQ(played.at("frames"), 116);
    EXPECT_EQ(played.at("bytes"), 49240 - 340 - 417);

    // The next run, and the registry file, never see it.
    EXPECT_EQ(TavikJson({"info", "--json", kLameFile}).at(0).at("duration"), kDefaultDuration);
    EXPECT_EQ(TavikJson({"play", "--no-decode", "--json", kLameFile}).at("frames"), 117);
    EXPECT_EQ(FileText(m_registry).find("ExactLayout"), std::string::npos);
}

TEST_F(CommandTest, ExactLayoutInTheRegistryIsReadAtLoad) {
    Register();
    {
        std::ofstream registry(m_registry, std::ios::app);
        registry << "\n[HKEY_LOCAL_MACHINE\\Software\\Kestrow\\DirectShow]\n"
                 << "\"ExactLayout\"=dword:00000001\n";
    }
    EXPECT_EQ(TavikJson({"info", "--json", kLameFile}).at(0).at("duration"), kExactDuration);
    EXPECT_EQ(TavikJson({"play", "--no-decode", "--json", kLameFile}).at("frames"), 116);
}

}  // namespace
}  // namespace tavik::test
