// Where play's outputs go: standard output, a file through its links, a
// pipe; and what a run interrupted while it writes says.
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fstream>
#include <random>
#include <thread>

#include "command_fixture.h"

namespace tavik::test {
namespace {

namespace fs = std::filesystem;

class CommandOutputs : public CommandTest {
  protected:
    void SetUp() override {
        CommandTest::SetUp();
        if (!IsSkipped()) Register();
    }

    // long.mp3: far more than a pipe holds, so that a run waits for the test to read.
    void WriteLongFile() {
        const std::vector<uint8_t> audio =
            AudioBytes(ReadBytes(HostFixture("tone-44k-stereo-128k.mp3")));
        std::vector<uint8_t> repeated;
        for (int i = 0; i < 40; ++i) repeated.insert(repeated.end(), audio.begin(), audio.end());
        WriteBytes(InFolder("long.mp3"), repeated);
    }

    // A FIFO, opened for reading first so that the command's open for writing does not wait.
    int OpenFifo(const std::string& name) {
        EXPECT_EQ(mkfifo(InFolder(name).c_str(), 0644), 0);
        return open(InFolder(name).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    }
};

uint64_t LittleEndian32(const std::vector<uint8_t>& bytes, size_t at) {
    return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | uint64_t{bytes[at + 3]} << 24;
}

// Whether bytes come through the pipe within a limit far beyond any run's start.
bool Flowing(int reader) {
    pollfd ready{reader, POLLIN, 0};
    return poll(&ready, 1, 120 * 1000) == 1 && (ready.revents & POLLIN) != 0;
}

// Reads everything until the writer closes the pipe, so that no write of its waits.
size_t Drain(int reader) {
    fcntl(reader, F_SETFL, 0);
    size_t received = 0;
    char buffer[65536];
    for (ssize_t got; (got = read(reader, buffer, sizeof buffer)) != 0;) {
        if (got > 0) received += static_cast<size_t>(got);
        if (got < 0 && errno != EINTR) break;
    }
    close(reader);
    return received;
}

TEST_F(CommandOutputs, AnOutputOnStandardOutputHasItToItselfAndTheSummaryGoesToStderr) {
    const std::string file = HostFixture("tone-48k-mono-64k.mp3");
    const std::vector<uint8_t> audio = AudioBytes(ReadBytes(file));
    fs::create_symlink("/proc/self/fd/1", m_folder / "stdout-link");
    // /dev/stdout last: a fault that renamed a temporary over the names stops before it.
    for (const char* name : {"-", "stdout-link", "/dev/stdout"}) {
        for (const bool json : {false, true}) {
            SCOPED_TRACE(std::string(name) + (json ? ", --json" : ""));
            std::vector<std::string> args = {"play", file, "--no-decode", "--out", name};
            if (json) args.push_back("--json");
            const CommandResult result = Tavik(args);
            ASSERT_EQ(result.status, 0) << result.err;
            ASSERT_TRUE(std::vector<uint8_t>(result.out.begin(), result.out.end()) == audio)
                << "stdout holds more or less than the delivered bytes";
            if (json) {
                const nlohmann::json summary = nlohmann::json::parse(result.err);
                EXPECT_EQ(summary.at("ended"), "complete");
                EXPECT_EQ(summary.at("bytes"), audio.size());
            } else {
                EXPECT_EQ(Lines(result.err).at(0), file + ": complete");
            }
            EXPECT_EQ(FolderNames(), std::vector<std::string>{"stdout-link"});
        }
    }
    EXPECT_TRUE(fs::is_symlink(m_folder / "stdout-link"));
    EXPECT_TRUE(fs::is_symlink("/dev/stdout"));

    // Standard output is a regular file here: the WAV gets its sizes at the end.
    const CommandResult wav = Tavik({"play", file, "--wav", "-", "--json"});
    ASSERT_EQ(wav.status, 0) << wav.err;
    const nlohmann::json summary = nlohmann::json::parse(wav.err);
    const size_t pcmBytes = summary.at("decoded").at("pcm_frames").get<size_t>() * 2;
    ASSERT_EQ(wav.out.size(), 44 + pcmBytes);
    EXPECT_EQ(wav.out.substr(0, 4), "RIFF");
    const std::vector<uint8_t> header(wav.out.begin(), wav.out.begin() + 44);
    EXPECT_EQ(LittleEndian32(header, 4), 36 + pcmBytes);
    EXPECT_EQ(LittleEndian32(header, 40), pcmBytes);
}

// Whether the process has a handler for the signal, by its status in /proc.
bool Catches(int pid, int signal) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("SigCgt:", 0) == 0)
            return (std::stoull(line.substr(7), nullptr, 16) >> (signal - 1) & 1) != 0;
    }
    return false;
}

// Ctrl-C while the open of a FIFO waits for a reader that never comes.
TEST_F(CommandOutputs, CtrlCWhileAnOutputFifoHasNoReaderIsAnInterruption) {
    WriteLongFile();
    ASSERT_EQ(mkfifo(InFolder("nobody.pipe").c_str(), 0644), 0);
    const StartedProgram started =
        StartTavik({"play", "long.mp3", "--out", "frames.mp3", "--wav", "nobody.pipe"});
    // Until the command catches Ctrl-C, then a moment for it to reach the open.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!Catches(started.pid, SIGINT) && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    kill(started.pid, SIGINT);
    const CommandResult result = FinishProgram(started, 60);
    ASSERT_FALSE(result.timedOut);
    EXPECT_EQ(result.status, 130) << result.err;
    EXPECT_EQ(result.err, "tavik: long.mp3: interrupted (0x80004004)\n");
    EXPECT_EQ(FolderNames(), (std::vector<std::string>{"long.mp3", "nobody.pipe"}));
}

TEST_F(CommandOutputs, AnOutputThroughALinkReplacesTheFileItPointsTo) {
    const std::string file = HostFixture("tone-48k-mono-64k.mp3");
    fs::create_directory(m_folder / "sub");
    WriteBytes(InFolder("sub/real.wav"), {'o', 'l', 'd'});
    fs::create_symlink("sub/real.wav", m_folder / "link.wav");
    fs::create_symlink("sub/frames.mp3", m_folder / "new-link.mp3");  // to no file yet
    const CommandResult result =
        Tavik({"play", file, "--wav", "link.wav", "--out", "new-link.mp3"});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(fs::read_symlink(m_folder / "link.wav"), "sub/real.wav");
    EXPECT_EQ(fs::read_symlink(m_folder / "new-link.mp3"), "sub/frames.mp3");
    const std::vector<uint8_t> wav = ReadBytes(InFolder("sub/real.wav"));
    ASSERT_GT(wav.size(), 44u);
    EXPECT_EQ(std::string(wav.begin(), wav.begin() + 4), "RIFF");
    EXPECT_EQ(ReadBytes(InFolder("sub/frames.mp3")), AudioBytes(ReadBytes(file)));
    EXPECT_EQ(FolderNames(), (std::vector<std::string>{"link.wav", "new-link.mp3", "sub"}));
    std::vector<std::string> inSub;
    for (const auto& entry : fs::directory_iterator(m_folder / "sub"))
        inSub.push_back(entry.path().filename());
    std::sort(inSub.begin(), inSub.end());
    EXPECT_EQ(inSub, (std::vector<std::string>{"frames.mp3", "real.wav"}));
}

TEST_F(CommandOutputs, ARunInterruptedWhileItWritesSaysInterruptedInItsJson) {
    WriteLongFile();
    const int reader = OpenFifo("frames.pipe");
    ASSERT_GE(reader, 0);
    const StartedProgram started =
        StartTavik({"play", "long.mp3", "--no-decode", "--json", "--out", "frames.pipe"});
    // Bytes in the pipe: the graph runs and the command's Ctrl-C handling is in place.
    const bool flowing = Flowing(reader);
    if (flowing) kill(started.pid, SIGINT);
    const size_t received = Drain(reader);
    const CommandResult result = FinishProgram(started, 120);
    ASSERT_TRUE(flowing) << "no bytes came: " << result.err;
    ASSERT_FALSE(result.timedOut);
    EXPECT_EQ(result.status, 130) << result.err;
    EXPECT_EQ(result.err, "tavik: long.mp3: interrupted (0x80004004)\n");
    const nlohmann::json play = nlohmann::json::parse(result.out);
    EXPECT_EQ(play.at("ended"), "interrupted");
    EXPECT_EQ(play.at("error"), "interrupted");
    EXPECT_EQ(play.at("hresult"), "0x80004004") << "as the line on stderr says";
    EXPECT_EQ(play.at("bytes").get<size_t>(), received);
}

// The folder of an output, through a link that changes mid-run, is the one
// the run began writing in: the output lands there.
TEST_F(CommandOutputs, AnOutputLandsInTheFolderItWasBegunInWhenALinkChangesMidRun) {
    WriteLongFile();
    fs::create_directory(m_folder / "A");
    fs::create_directory(m_folder / "B");
    fs::create_symlink("A", m_folder / "link");
    const int reader = OpenFifo("frames.pipe");
    ASSERT_GE(reader, 0);
    const StartedProgram started =
        StartTavik({"play", "long.mp3", "--out", "frames.pipe", "--wav", "link/x.wav"});
    // The run waits for the test to read: the link changes while it writes.
    const bool flowing = Flowing(reader);
    fs::remove(m_folder / "link");
    fs::create_symlink("B", m_folder / "link");
    Drain(reader);
    const CommandResult result = FinishProgram(started, 120);
    ASSERT_TRUE(flowing) << "no bytes came: " << result.err;
    ASSERT_FALSE(result.timedOut);
    EXPECT_EQ(result.status, 0) << result.err;
    std::vector<std::string> inA, inB;
    for (const auto& entry : fs::directory_iterator(m_folder / "A"))
        inA.push_back(entry.path().filename());
    for (const auto& entry : fs::directory_iterator(m_folder / "B"))
        inB.push_back(entry.path().filename());
    EXPECT_EQ(inA, std::vector<std::string>{"x.wav"});
    EXPECT_EQ(inB, std::vector<std::string>{});
}

struct SignalCase {
    const char* name;
    int signal;
    const char* reason;
};

void PrintTo(const SignalCase& signalCase, std::ostream* out) {
    *out << signalCase.name;
}

class SignalWhileWriting : public CommandOutputs,
                           public ::testing::WithParamInterface<SignalCase> {};

// The signals that end a session end the run as Ctrl-C does: no partial
// output under any name, and an older output keeps its content.
TEST_P(SignalWhileWriting, EndsTheRunAndLeavesNoPartialOutput) {
    WriteLongFile();
    WriteBytes(InFolder("frames.mp3"), {'o', 'l', 'd'});
    const int reader = OpenFifo("pcm.pipe");
    ASSERT_GE(reader, 0);
    const StartedProgram started =
        StartTavik({"play", "long.mp3", "--out", "frames.mp3", "--wav", "pcm.pipe"});
    const bool flowing = Flowing(reader);
    if (flowing) kill(started.pid, GetParam().signal);
    Drain(reader);
    const CommandResult result = FinishProgram(started, 120);
    ASSERT_TRUE(flowing) << "no bytes came: " << result.err;
    ASSERT_FALSE(result.timedOut);
    EXPECT_EQ(result.status, 128 + GetParam().signal) << result.err;
    EXPECT_EQ(result.err, std::string("tavik: long.mp3: ") + GetParam().reason + " (0x80004004)\n");
    EXPECT_EQ(Lines(result.out).at(0), "long.mp3: interrupted") << result.out;
    EXPECT_EQ(FolderNames(), (std::vector<std::string>{"frames.mp3", "long.mp3", "pcm.pipe"}));
    EXPECT_EQ(ReadBytes(InFolder("frames.mp3")), (std::vector<uint8_t>{'o', 'l', 'd'}));
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalWhileWriting,
                         ::testing::Values(SignalCase{"Int", SIGINT, "interrupted"},
                                           SignalCase{"Term", SIGTERM, "interrupted by SIGTERM"},
                                           SignalCase{"Hup", SIGHUP, "interrupted by SIGHUP"},
                                           SignalCase{"Quit", SIGQUIT, "interrupted by SIGQUIT"}),
                         [](const auto& info) { return std::string(info.param.name); });

// SIGTERM at any moment of runs that write two files: both are put in place
// or neither is, and no temporary file stays.
TEST_F(CommandOutputs, SigtermAtAnyMomentPutsBothOutputsInPlaceOrNeither) {
    WriteLongFile();
    const std::vector<uint8_t> old = {'o', 'l', 'd'};
    std::mt19937 random(20270105);
    for (int run = 0; run < 30; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        WriteBytes(InFolder("frames.mp3"), old);
        WriteBytes(InFolder("pcm.wav"), old);
        const StartedProgram started =
            StartTavik({"play", "long.mp3", "--out", "frames.mp3", "--wav", "pcm.wav"});
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 200000));
        kill(started.pid, SIGTERM);
        const CommandResult result = FinishProgram(started, 60);
        ASSERT_FALSE(result.timedOut);
        EXPECT_TRUE(result.status == 0 || result.status == 143) << result.status << result.err;
        EXPECT_EQ(FolderNames(), (std::vector<std::string>{"frames.mp3", "long.mp3", "pcm.wav"}));
        const bool framesOld = ReadBytes(InFolder("frames.mp3")) == old;
        const bool wavOld = ReadBytes(InFolder("pcm.wav")) == old;
        EXPECT_EQ(framesOld, wavOld) << "one output in place, the other old";
        if (result.status == 0) {
            EXPECT_FALSE(framesOld) << "a complete run left the old output";
        }
    }
}

// A reader that stops reading (`| less`, never scrolled) does not hold the
// run past a signal: the write that waits for room ends with it.
TEST_F(CommandOutputs, ASignalEndsARunWhoseOutputPipeIsFull) {
    WriteLongFile();
    const int reader = OpenFifo("pcm.pipe");
    ASSERT_GE(reader, 0);
    const int capacity = fcntl(reader, F_GETPIPE_SZ);
    const StartedProgram started =
        StartTavik({"play", "long.mp3", "--out", "frames.mp3", "--wav", "pcm.pipe"});
    // Until the pipe is mostly full and takes no more, so that a write waits.
    int queued = 0;
    int before = -1;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while ((queued < capacity / 2 || queued != before) &&
           std::chrono::steady_clock::now() < limit) {
        before = queued;
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        if (ioctl(reader, FIONREAD, &queued) != 0) break;
    }
    ASSERT_GE(queued, capacity / 2);
    kill(started.pid, SIGTERM);
    const CommandResult result = FinishProgram(started, 60);
    close(reader);
    ASSERT_FALSE(result.timedOut) << "a write that waited for the reader held the run";
    EXPECT_EQ(result.status, 143) << result.err;
    EXPECT_EQ(result.err, "tavik: long.mp3: interrupted by SIGTERM (0x80004004)\n");
    EXPECT_EQ(FolderNames(), (std::vector<std::string>{"long.mp3", "pcm.pipe"}));
}

// A reader that goes away (`| head -c 100`) ends the run as SIGPIPE would,
// with a line that says so, whether the signal is ignored or not.
TEST_F(CommandOutputs, AClosedOutputPipeEndsTheRunAndLeavesNoPartialOutput) {
    WriteLongFile();
    const int reader = OpenFifo("pcm.pipe");
    ASSERT_GE(reader, 0);
    const StartedProgram started =
        StartTavik({"play", "long.mp3", "--out", "frames.mp3", "--wav", "pcm.pipe", "--json"});
    const bool flowing = Flowing(reader);
    char head[100];
    if (flowing) {
        EXPECT_GT(read(reader, head, sizeof head), 0);
    }
    close(reader);
    const CommandResult result = FinishProgram(started, 120);
    ASSERT_TRUE(flowing) << "no bytes came: " << result.err;
    ASSERT_FALSE(result.timedOut);
    EXPECT_EQ(result.status, 141) << result.err;
    EXPECT_EQ(result.err,
              "tavik: long.mp3: interrupted: the output pipe was closed (0x80004004)\n");
    EXPECT_EQ(nlohmann::json::parse(result.out).at("ended"), "interrupted") << result.out;
    EXPECT_EQ(FolderNames(), (std::vector<std::string>{"long.mp3", "pcm.pipe"}));
}

}  // namespace
}  // namespace tavik::test
