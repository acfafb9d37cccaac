// `tavik play` on a machine whose logind announces a suspend while the
// stream plays: logind and the system bus are the test's own stand-ins.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <optional>
#include <thread>

#include "command_fixture.h"
#include "logind_stand_in.h"
#include "mpeg_builder.h"

namespace tavik::test {
namespace {

constexpr unsigned kPatience = 10000;
// Far more than a pipe holds, so that the stream waits for its reader.
constexpr size_t kFrameCount = 20000;

class LogindCommand : public CommandTest {
  protected:
    void SetUp() override {
        CommandTest::SetUp();
        if (IsSkipped()) return;
        const std::string missing = LogindStandIn::MissingParts();
        if (!missing.empty()) GTEST_SKIP() << missing;
        m_logind.emplace();
        ASSERT_EQ(m_logind->Error(), "");
        Register();
    }

    std::optional<LogindStandIn> m_logind;
};

// The filter's lines, without their tick counts.
std::vector<std::string> LogLines(const std::string& err) {
    std::vector<std::string> lines;
    for (const std::string& line : Lines(err)) {
        const size_t text = line.find(") ");
        if (line.starts_with("(") && text != std::string::npos)
            lines.push_back(line.substr(text + 2));
    }
    return lines;
}

// The frames go into a pipe that the test reads a little at a time until
// the monitor runs and not at all from the suspend on, so the stream is
// still playing when logind announces it.
TEST_F(LogindCommand, SuspendWhilePlayingWritesTheMonitorsLineAndEndsTheStream) {
    const FrameSpec spec;
    const Bytes file = Frames(spec, kFrameCount);
    const std::string path = InFolder("long.mp3");
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()),
               static_cast<std::streamsize>(file.size()));
    const std::string pipe = InFolder("frames.pipe");
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);

    CommandResult result;
    std::thread play([&] {
        result = Tavik({"play", path, "--no-decode", "--out", pipe, "--log"});
        // A command that never opened the pipe leaves the test's open waiting: end it.
        const int unblock = open(pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (unblock >= 0) close(unblock);
    });
    const int frames = open(pipe.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(frames, 0);
    // The graph starts its run while the first samples go out; the monitor
    // runs once the inhibitor is there.
    size_t delivered = 0;
    char buffer[4096];
    ssize_t got = 1;
    while (got > 0 && m_logind->Inhibitors().empty()) {
        got = read(frames, buffer, sizeof buffer);
        delivered += static_cast<size_t>(std::max<ssize_t>(got, 0));
    }
    EXPECT_EQ(m_logind->Inhibitors().size(), 1u) << "the stream ended before the monitor ran";
    EXPECT_TRUE(m_logind->PrepareForSleep(true)) << m_logind->Error();
    // Released once the monitor has read the suspend.
    EXPECT_TRUE(m_logind->WaitForInhibitors(0, kPatience));
    while ((got = read(frames, buffer, sizeof buffer)) > 0) delivered += static_cast<size_t>(got);
    close(frames);
    play.join();

    const std::vector<std::string> lines = LogLines(result.err);
    const auto suspend = std::find(lines.begin(), lines.end(), "POWER_STATE_SUSPEND: 0");
    ASSERT_NE(suspend, lines.end()) << result.err;
    EXPECT_NE(std::find(suspend, lines.end(), "Power OffQ!"), lines.end())
        << "the next file access is refused: " << result.err;
    EXPECT_GT(delivered, 0u);
    EXPECT_LT(delivered, file.size()) << "the stream ended at the suspend";
    EXPECT_EQ(result.status, 4) << result.err;
    EXPECT_NE(result.err.find(": the device was suspended (0x8004A001)\n"), std::string::npos)
        << result.err;
}

}  // namespace
}  // namespace tavik::test
