// `tavik play` on a machine whose logind announces a suspend while the
// stream plays: logind and the system bus are the test's own stand-ins.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <chrono>
#include <fstream>
#include <map>
#include <sstream>
#include <optional>
#include <thread>

#include <nlohmann/json.hpp>

#include "command_fixture.h"
#include "fixture_files.h"
#include "logind_stand_in.h"
#include "mpeg_builder.h"
#include "pulse_server.h"
#include "reference_tools.h"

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

std::string ReadTextFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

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

// What the pipe holds now, added to `bytes`, waiting up to waitMs for some;
// false at its end.
bool ReadAvailable(int fd, int waitMs, Bytes* bytes) {
    pollfd ready{fd, POLLIN, 0};
    if (poll(&ready, 1, waitMs) <= 0) return true;
    char buffer[4096];
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got <= 0) return false;
    bytes->insert(bytes->end(), buffer, buffer + got);
    return true;
}

bool Contains(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// The frames go into a pipe that the test reads a little at a time until
// the monitor runs and not at all from the suspend on, so the stream is
// still playing when logind announces it; then it reads on until the filter
// has met the suspend, and logind announces the resume. The run waits for
// it, plays on where delivery stopped and ends complete, the pipe holding
// the whole file.
TEST_F(LogindCommand, SuspendWhilePlayingWaitsForTheResumeAndPlaysOn) {
    const FrameSpec spec;
    const Bytes file = Frames(spec, kFrameCount);
    const std::string path = InFolder("long.mp3");
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()),
               static_cast<std::streamsize>(file.size()));
    const std::string pipe = InFolder("frames.pipe");
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    // The filter's lines as they come, to see when it has met the suspend.
    const std::string debug = InFolder("debug.log");
    std::map<std::string, std::string> environment = Environment();
    environment["TAVIK_DEBUG_OUTPUT"] = "file:" + debug;

    CommandResult result;
    std::thread play([&] {
        result = RunProgram(TAVIK_COMMAND, {"play", path, "--no-decode", "--out", pipe, "--json"},
                            m_folder.string(), environment);
        // A command that never opened the pipe leaves the test's open waiting: end it.
        const int unblock = open(pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (unblock >= 0) close(unblock);
    });
    const int frames = open(pipe.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(frames, 0);
    // The graph starts its run while the first samples go out; the monitor
    // runs once the inhibitor is there.
    Bytes delivered;
    bool open = true;
    while (open && m_logind->Inhibitors().empty()) open = ReadAvailable(frames, 50, &delivered);
    EXPECT_EQ(m_logind->Inhibitors().size(), 1u) << "the stream ended before the monitor ran";
    EXPECT_TRUE(m_logind->PrepareForSleep(true)) << m_logind->Error();
    // Released once the monitor has acted on the suspend.
    EXPECT_TRUE(m_logind->WaitForInhibitors(0, kPatience));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPatience);
    while (open && !Contains(LogLines(ReadTextFile(debug)), "Read frame header error") &&
           std::chrono::steady_clock::now() < deadline) {
        open = ReadAvailable(frames, 50, &delivered);
    }
    EXPECT_LT(delivered.size(), file.size()) << "the stream ended at the suspend";
    EXPECT_TRUE(m_logind->PrepareForSleep(false)) << m_logind->Error();
    while (open) open = ReadAvailable(frames, 1000, &delivered);
    close(frames);
    play.join();

    ASSERT_EQ(result.status, 0) << result.err;
    const nlohmann::json json = nlohmann::json::parse(result.out);
    EXPECT_EQ(json.at("ended"), "complete");
    EXPECT_EQ(json.at("suspends"), 1);
    EXPECT_TRUE(json.at("stream_hresult").is_null());
    EXPECT_TRUE(delivered == file) << "delivered " << delivered.size() << " of " << file.size();
    const std::vector<std::string> lines = LogLines(ReadTextFile(debug));
    const auto suspend = std::find(lines.begin(), lines.end(), "POWER_STATE_SUSPEND: 0");
    ASSERT_NE(suspend, lines.end());
    EXPECT_NE(std::find(suspend, lines.end(), "Power OffQ!"), lines.end())
        << "the next file access is refused";
}

// The samples of a 16-bit PCM WAV file the command wrote (a 44-byte header).
std::vector<int16_t> WavSamples(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> wav{std::istreambuf_iterator<char>(in),
                                std::istreambuf_iterator<char>()};
    if (wav.size() < 44) return {};
    std::vector<int16_t> samples((wav.size() - 44) / 2);
    std::memcpy(samples.data(), wav.data() + 44, samples.size() * 2);
    return samples;
}

// A 40 s file played aloud and into a WAV file; logind suspends the machine
// 2 s in and resumes it 1 s later. The run waits, "Suspended", and plays on
// where delivery stopped: it ends complete, the WAV holds the whole decode
// but where the decoder starts again (a few frames, and its rounding), and
// what was heard is the WAV, before the suspend and after it.
TEST_F(LogindCommand, SuspendWhilePlayingAloudPlaysOnIntoTheSoundAndTheWav) {
    // The fixture's frames, its first (the Info frame, 192 bytes) left out,
    // twenty times over: 24 ms frames of 48 kHz mono.
    std::ifstream in(HostFixture("tone-48k-mono-64k.mp3"), std::ios::binary);
    const std::vector<char> fixture{std::istreambuf_iterator<char>(in),
                                    std::istreambuf_iterator<char>()};
    const std::string path = InFolder("forty-seconds.mp3");
    {
        std::ofstream out(path, std::ios::binary);
        for (int i = 0; i < 20; ++i) {
            out.write(fixture.data() + 192, static_cast<std::streamsize>(fixture.size() - 192));
        }
    }
    const Pcm decoded = DecodeFileWithMpg123(path);
    ASSERT_FALSE(decoded.samples.empty());
    // Removed once the server has gone, which goes after its recorder.
    struct Folder {
        ~Folder() { std::filesystem::remove_all(path); }
        std::string path;
    } serverFolder{NewTempFolder("tavik-pulse")};
    std::string why;
    std::unique_ptr<PulseServer> server =
        PulseServer::Start(serverFolder.path, decoded.sampleRate, decoded.channels, &why);
    if (!server && !PulseServer::Installed()) GTEST_SKIP() << why;
    ASSERT_TRUE(server) << why;
    m_environment["PULSE_SERVER"] = server->Address();
    MonitorRecorder recorder(*server);
    ASSERT_EQ(recorder.Started(), "");

    CommandResult result;
    std::thread play([&] {
        result =
            TavikWithinLimit({"play", path, "--audio", "--wav", InFolder("pcm.wav"), "--json"});
    });
    std::this_thread::sleep_for(std::chrono::seconds(2));
    EXPECT_TRUE(m_logind->PrepareForSleep(true)) << m_logind->Error();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_TRUE(m_logind->PrepareForSleep(false)) << m_logind->Error();
    play.join();
    const std::vector<int16_t> heard = recorder.Stop(decoded.sampleRate / 3);

    ASSERT_EQ(result.status, 0) << result.err;
    const nlohmann::json json = nlohmann::json::parse(result.out);
    EXPECT_EQ(json.at("ended"), "complete");
    EXPECT_EQ(json.at("suspends"), 1);

    // The decoder starts again at the splice: its first frames there differ,
    // and from then on its rounding, by one step, and on ARM now and then by
    // more (927 samples of 40 seconds' 3.5 million). A frame lost or played
    // twice would put nearly every sample after it apart.
    const size_t frame = static_cast<size_t>(1152 * decoded.channels);
    const std::vector<int16_t> wav = WavSamples(InFolder("pcm.wav"));
    const size_t shorter = std::min(wav.size(), decoded.samples.size());
    EXPECT_LE(std::max(wav.size(), decoded.samples.size()) - shorter, frame)
        << "the WAV holds " << wav.size() << " samples of " << decoded.samples.size();
    size_t splice = 0;
    while (splice < shorter && wav[splice] == decoded.samples[splice]) ++splice;
    EXPECT_GT(splice, static_cast<size_t>(decoded.sampleRate * decoded.channels))
        << "the WAV's first second is the decode's";
    size_t apart = 0;
    const size_t settled = std::min(shorter, splice + 3 * frame);
    for (size_t i = settled; i < shorter; ++i) {
        if (std::abs(wav[i] - decoded.samples[i]) > 1) ++apart;
    }
    EXPECT_LE(apart, (shorter - settled) / 1000)
        << "the WAV is not the decode past the splice at " << splice;

    // Heard: what went into the WAV, up to the suspend and from the resume on,
    // with the silence of the suspend between.
    const Match before = FindRun(heard, wav);
    ASSERT_GE(before.offset, 0) << "nothing was heard";
    EXPECT_GT(before.agreeing, static_cast<size_t>(decoded.sampleRate * decoded.channels))
        << "less than a second heard before the suspend";
    const std::vector<int16_t> rest(wav.begin() + static_cast<std::ptrdiff_t>(before.agreeing),
                                    wav.end());
    const Match after = FindRun(heard, rest, before.offset + static_cast<int64_t>(before.agreeing));
    ASSERT_GE(after.offset, 0) << "nothing was heard after the suspend";
    EXPECT_EQ(after.agreeing, rest.size()) << "heard after the resume up to " << after.agreeing;
}

}  // namespace
}  // namespace tavik::test
