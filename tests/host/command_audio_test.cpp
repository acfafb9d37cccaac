// `tavik play` aloud, against a private PulseAudio daemon whose null sink
// monitor is recorded: what was heard is libmpg123's decode of the file,
// once, in real time, with pauses and seeks where the keys asked for them.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <regex>
#include <set>
#include <functional>
#include <thread>

#include "command_fixture.h"
#include "pulse_server.h"
#include "reference_tools.h"
#include "terminal_run.h"

namespace tavik::test {
namespace {

class AudioPlay : public CommandTest {
  protected:
    // The server goes before the folder it was started in, and the base class cleans up last. The
    // folder's name is still empty in a test that started no server.
    void TearDown() override {
        m_server.reset();
        if (!m_serverFolder.empty()) std::filesystem::remove_all(m_serverFolder);
        CommandTest::TearDown();
    }

    // A server whose sink takes the fixture's decoded format, so that what
    // is heard is bit for bit what was played; and the decode itself.
    void StartServerFor(const std::string& fixture, SinkKind kind = SinkKind::Recorded) {
        m_decoded = DecodeFileWithMpg123(fixture);
        ASSERT_FALSE(m_decoded.samples.empty());
        m_serverFolder = NewTempFolder("tavik-pulse");
        std::string why;
        m_server = PulseServer::Start(m_serverFolder, m_decoded.sampleRate, m_decoded.channels,
                                      &why, kind);
        if (!m_server && !PulseServer::Installed()) GTEST_SKIP() << why;
        ASSERT_TRUE(m_server) << why;
        m_environment["PULSE_SERVER"] = m_server->Address();
        Register();
    }

    // A tenth of a second of the sink's time.
    int64_t Tenth() const { return m_decoded.sampleRate / 10; }

    std::string m_serverFolder;
    std::unique_ptr<PulseServer> m_server;
    // The samples of all channels are counted together, so lengths in time are multiplied or
    // divided by the channel count as well as the rate.
    Pcm m_decoded;
};

TEST_F(AudioPlay, HearsLibmpg123sDecodeOnceAndInRealTime) {
    for (const char* name : {"tone-44k-stereo-128k-tagged.mp3", "tone-48k-mono-64k.mp3"}) {
        SCOPED_TRACE(name);
        m_server.reset();
        const std::string fixture = HostFixture(name);
        StartServerFor(fixture);
        if (IsSkipped() || HasFatalFailure()) return;
        MonitorRecorder recorder(*m_server);
        ASSERT_EQ(recorder.Started(), "");
        const auto began = std::chrono::steady_clock::now();
        CommandResult run;
        const nlohmann::json json = TavikJson({"play", fixture, "--json"}, &run);
        const double wall =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
        const std::vector<int16_t> heard = recorder.Stop(3 * Tenth());
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(json.at("ended"), "complete");
        ASSERT_TRUE(json.at("audio").is_object()) << json.dump();
        EXPECT_EQ(json.at("audio").at("sink"), "tavik_test");
        EXPECT_NE(json.at("audio").at("server").get<std::string>().find("pulseaudio"),
                  std::string::npos);
        EXPECT_GT(json.at("audio").at("latency_ms").get<double>(), 0);
        // Real time: no sooner than the audio lasts (less a little for rounding).
        const double seconds = static_cast<double>(m_decoded.samples.size()) /
                               (m_decoded.channels * m_decoded.sampleRate);
        EXPECT_GE(wall, seconds - 0.05);
        const Match match = FindRun(heard, m_decoded.samples);
        ASSERT_GE(match.offset, 0) << "nothing was heard in " << heard.size() << " samples";
        EXPECT_EQ(match.agreeing, m_decoded.samples.size()) << "at sample " << match.offset;
        const size_t after = static_cast<size_t>(match.offset) + m_decoded.samples.size();
        EXPECT_EQ(SilenceFrom(heard, after), heard.size() - std::min(heard.size(), after))
            << "something was heard after the end";
    }
}

TEST_F(AudioPlay, WithoutAServerSaysSoAndPlaysNothing) {
    Register();
    const std::string fixture = HostFixture("tone-48k-mono-64k.mp3");
    m_environment["PULSE_SERVER"] = "unix:" + InFolder("no-server-here");
    const CommandResult text = Tavik({"play", fixture});
    EXPECT_EQ(text.status, 1);
    EXPECT_EQ(text.err, "tavik: " + fixture +
                            ": no audio output: cannot connect to the sound server (Connection "
                            "refused) \u2014 use --wav FILE or --no-decode\n");
    EXPECT_EQ(text.out, "");
    CommandResult run;
    const nlohmann::json json =
        TavikJson({"play", fixture, "--json", "--audio", "--wav", "a.wav"}, &run);
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(json.at("ended").is_null());
    EXPECT_TRUE(json.at("audio").is_null());
    EXPECT_NE(json.at("error").get<std::string>().find("no audio output"), std::string::npos);
    EXPECT_EQ(json.at("hresult"), "0x80004005") << "the failure's, not Load's";
    EXPECT_EQ(FolderNames(), std::vector<std::string>{});
}

// The sound library comes with the audio output module, which only a run
// that plays aloud loads (here without a server: it loads, then fails to
// connect). The loader's own account of every library it maps says which.
TEST_F(AudioPlay, OnlyARunThatPlaysAloudLoadsTheSoundLibrary) {
    Register();
    const std::string fixture = HostFixture("tone-48k-mono-64k.mp3");
    m_environment["PULSE_SERVER"] = "unix:" + InFolder("no-server-here");
    m_environment["LD_DEBUG"] = "files";
    const struct {
        std::vector<std::string> args;
        bool aloud;
    } runs[] = {
        {{"info", fixture}, false},
        {{"play", "--no-decode", fixture}, false},
        {{"play", "--wav", InFolder("a.wav"), fixture}, false},
        {{"play", fixture}, true},
    };
    for (const auto& run : runs) {
        SCOPED_TRACE(run.args.front() + " " + run.args.at(1));
        const std::string log = NewTempFolder("tavik-ld-debug");
        m_environment["LD_DEBUG_OUTPUT"] = log + "/ld";
        const CommandResult result = Tavik(run.args);
        EXPECT_EQ(result.status, run.aloud ? 1 : 0) << result.err;
        std::string loaded;
        for (const auto& entry : std::filesystem::directory_iterator(log)) {
            const std::vector<uint8_t> bytes = ReadBytes(entry.path().string());
            loaded.append(bytes.begin(), bytes.end());
        }
        std::filesystem::remove_all(log);
        EXPECT_NE(loaded.find("file=libmpg123.so"), std::string::npos) << "no loader account";
        EXPECT_EQ(loaded.find("file=libpulse.so") != std::string::npos, run.aloud);
    }
}

TEST_F(AudioPlay, AServerThatGoesAwayEndsTheRunWithStatus4AndNoFile) {
    const std::string fixture = HostFixture("tone-44k-stereo-128k.mp3");
    StartServerFor(fixture);
    if (IsSkipped() || HasFatalFailure()) return;
    std::thread killer([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        m_server->Kill();
    });
    const CommandResult run = Tavik({"play", fixture, "--audio", "--wav", "a.wav"});
    killer.join();
    EXPECT_EQ(run.status, 4) << run.err;
    EXPECT_NE(run.err.find("tavik: " + fixture + ": no audio output: the sound server"),
              std::string::npos)
        << run.err;
    // Named as they were while it played, not asked of the server that went.
    EXPECT_TRUE(std::regex_search(
        run.out, std::regex("\n  audio          pulseaudio [^,\n]+, sink tavik_test, latency "
                            "[0-9]+ ms\n")))
        << run.out;
    EXPECT_EQ(FolderNames(), std::vector<std::string>{});
}

// Started past the end, nothing reaches a sink: the summary names the server
// alone, with no sink and no latency.
TEST_F(AudioPlay, PlayingNothingNamesOnlyTheServer) {
    const std::string fixture = HostFixture("tone-48k-mono-64k.mp3");
    StartServerFor(fixture);
    if (IsSkipped()) return;
    const CommandResult text = Tavik({"play", fixture, "--start", "3600"});
    ASSERT_EQ(text.status, 0) << text.err;
    EXPECT_TRUE(std::regex_search(text.out, std::regex("\n  audio          pulseaudio [^,\n]+\n")))
        << text.out;
    CommandResult run;
    const nlohmann::json json = TavikJson({"play", fixture, "--start", "3600", "--json"}, &run);
    ASSERT_EQ(run.status, 0) << run.err;
    ASSERT_TRUE(json.at("audio").is_object()) << json.dump();
    EXPECT_NE(json.at("audio").at("server").get<std::string>().find("pulseaudio"),
              std::string::npos);
    EXPECT_TRUE(json.at("audio").at("sink").is_null());
    EXPECT_TRUE(json.at("audio").at("latency_ms").is_null());
}

// Ctrl-C and SIGTERM end a run whatever the sound server does: each ends it
// within a second with the shell's status for the signal, and no output.
struct SignalCase {
    const char* name;
    int signal;
    int status;
};

class AudioSignals : public AudioPlay, public ::testing::WithParamInterface<SignalCase> {
  protected:
    // Starts a run, does `hang` to the server 700 ms in, signals the run
    // 500 ms later, and returns what the run did and how long it took to end.
    CommandResult SignalWhile(const std::function<void()>& hang, double* seconds) {
        const std::string fixture = HostFixture("tone-44k-stereo-128k.mp3");
        const StartedProgram started =
            StartTavik({"play", fixture, "--audio", "--wav", "a.wav", "--json"});
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        hang();
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        const auto signalled = std::chrono::steady_clock::now();
        kill(started.pid, GetParam().signal);
        CommandResult run = FinishProgram(started, 60);
        *seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - signalled).count();
        return run;
    }

    void ExpectInterrupted(const CommandResult& run, double seconds) {
        EXPECT_FALSE(run.timedOut);
        EXPECT_EQ(run.status, GetParam().status) << run.err;
        // Within a second; the bound allows for a loaded machine.
        EXPECT_LT(seconds, 5.0);
        EXPECT_NE(run.err.find(": interrupted"), std::string::npos) << run.err;
        EXPECT_EQ(FolderNames(), std::vector<std::string>{});
    }
};

TEST_P(AudioSignals, EndTheRunWhileTheServerIsStopped) {
    StartServerFor(HostFixture("tone-44k-stereo-128k.mp3"));
    if (IsSkipped() || HasFatalFailure()) return;
    double seconds = 0;
    const CommandResult run = SignalWhile([this] { m_server->Suspend(); }, &seconds);
    m_server->Resume();
    ExpectInterrupted(run, seconds);
}

// A socket that takes connections and never says a word: the run waits in
// the connection when the signal comes.
TEST_P(AudioSignals, EndTheRunWhileTheServerNeverAnswers) {
    Register();
    const std::string path = InFolder("mute");
    const int mute = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(mute, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(path.size(), sizeof address.sun_path);
    path.copy(address.sun_path, path.size());
    ASSERT_EQ(bind(mute, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(mute, 8), 0);  // the kernel accepts; nothing reads
    m_environment["PULSE_SERVER"] = "unix:" + path;
    double seconds = 0;
    const CommandResult run = SignalWhile([] {}, &seconds);
    close(mute);
    std::filesystem::remove(path);
    ExpectInterrupted(run, seconds);
}

INSTANTIATE_TEST_SUITE_P(Signals, AudioSignals,
                         ::testing::Values(SignalCase{"SIGINT", SIGINT, 130},
                                           SignalCase{"SIGTERM", SIGTERM, 143}),
                         [](const auto& info) { return std::string(info.param.name); });

// On a desktop's sink, with its large latency: the status line shows one
// time all through a pause, and the run goes on to its end after it.
TEST_F(AudioPlay, ThePausedPositionStandsStillOnADesktopSink) {
    const std::string fixture = HostFixture("tone-44k-stereo-128k.mp3");
    StartServerFor(fixture, SinkKind::Desktop);
    if (IsSkipped() || HasFatalFailure()) return;
    // Paused 1.5 s in: the sink renders up to 2 s of silence before it plays
    // the stream, while the server's own time ran on from the start.
    const TerminalRun run = RunOnTerminal(TAVIK_COMMAND, {"play", fixture}, m_folder.string(),
                                          Environment(), {{1500, " "}, {2500, " "}}, 40);
    EXPECT_EQ(run.result.status, 0) << run.result.err;
    ASSERT_FALSE(run.result.out.empty()) << run.result.err;
    EXPECT_EQ(Lines(run.result.out).at(0), fixture + ": complete");
    std::set<std::string> paused;
    const std::regex shown("Paused ([0-9]+:[0-9]{2})");
    for (auto it = std::sregex_iterator(run.result.err.begin(), run.result.err.end(), shown);
         it != std::sregex_iterator(); ++it) {
        paused.insert((*it)[1]);
    }
    EXPECT_EQ(paused.size(), 1u) << run.result.err;
}

TEST_F(AudioPlay, OnADumbTerminalShowsPlainLines) {
    const std::string fixture = HostFixture("tone-48k-mono-64k.mp3");
    StartServerFor(fixture);
    if (IsSkipped() || HasFatalFailure()) return;
    std::map<std::string, std::string> environment = Environment();
    environment["TERM"] = "dumb";
    const TerminalRun run = RunOnTerminal(TAVIK_COMMAND, {"play", fixture}, m_folder.string(),
                                          environment, {{2000, "q"}}, 40);
    EXPECT_EQ(run.result.status, 0) << run.result.err;
    EXPECT_EQ(run.result.err.find('\033'), std::string::npos) << run.result.err;
    const std::vector<std::string> lines = Lines(run.result.err);
    // Whole lines, one each time the shown second changes.
    const auto status = std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
        return line.size() == 20 && line.rfind("Playing 0:0", 0) == 0 &&
               line.compare(12, 8, " / 0:02\r") == 0;
    });
    EXPECT_GE(status, 1) << run.result.err;
    EXPECT_EQ(run.after.c_lflag, run.before.c_lflag);
}

// Keys typed on a terminal while the file plays.
struct KeyCase {
    // Names the generated test and also selects the branch of checks in its body.
    const char* name;
    std::vector<TypedKey> keys;
    const char* ended;  // the summary's first line ends so
    // Only the CtrlC case sets it: 130 is the shell's 128 plus 2, the number of SIGINT.
    int status = 0;
};

class AudioKeys : public AudioPlay, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(AudioKeys, ActAndLeaveTheTerminalAsItWas) {
    const std::string fixture = HostFixture("tone-44k-stereo-128k.mp3");
    StartServerFor(fixture);
    if (IsSkipped() || HasFatalFailure()) return;
    MonitorRecorder recorder(*m_server);
    ASSERT_EQ(recorder.Started(), "");
    const TerminalRun run = RunOnTerminal(TAVIK_COMMAND, {"play", fixture}, m_folder.string(),
                                          Environment(), GetParam().keys, 40);
    const std::vector<int16_t> heard = recorder.Stop(3 * Tenth());
    EXPECT_EQ(run.result.status, GetParam().status) << run.result.err;
    ASSERT_FALSE(run.result.out.empty()) << run.result.err;
    EXPECT_EQ(Lines(run.result.out).at(0), fixture + ": " + GetParam().ended) << run.result.out;
    EXPECT_EQ(run.after.c_lflag, run.before.c_lflag);
    // The status line, redrawn in place, never wider than the terminal.
    EXPECT_NE(run.result.err.find("Playing 0:0"), std::string::npos) << run.result.err;
    size_t widest = 0;
    for (size_t at = 0; (at = run.result.err.find("\r\033[K", at)) != std::string::npos;) {
        at += 4;
        const size_t end = run.result.err.find_first_of("\r\n", at);
        const std::string shown = run.result.err.substr(at, end - at);
        // Only the status line; the lines above it (an error, say) are whole lines.
        if (shown.rfind("Playing ", 0) == 0 || shown.rfind("Paused ", 0) == 0) {
            widest = std::max(widest, shown.size());
        }
    }
    EXPECT_LE(widest, 39u);

    const std::vector<int16_t>& decoded = m_decoded.samples;
    const Match first = FindRun(heard, decoded);
    ASSERT_GE(first.offset, 0) << "nothing was heard in " << heard.size() << " samples\n"
                               << run.result.err << run.result.out;
    const std::string name = GetParam().name;
    const size_t firstEnd = static_cast<size_t>(first.offset) + first.agreeing;
    if (name == "Space") {
        // Silence while paused, then the rest from where it stopped.
        EXPECT_LT(first.agreeing, decoded.size());
        EXPECT_GE(SilenceFrom(heard, firstEnd),
                  static_cast<size_t>(5 * Tenth() * m_decoded.channels));
        const std::vector<int16_t> rest(
            decoded.begin() + static_cast<std::ptrdiff_t>(first.agreeing), decoded.end());
        const Match second = FindRun(heard, rest, static_cast<int64_t>(firstEnd));
        ASSERT_GE(second.offset, 0);
        EXPECT_GE(static_cast<size_t>(second.offset), firstEnd);
        EXPECT_EQ(second.agreeing, rest.size());
        EXPECT_NE(run.result.err.find("Paused 0:0"), std::string::npos);
    } else if (name == "Home" || name == "Down") {
        // A part, then the whole file from its start (60 s back stops
        // there): nothing of the old position is heard after the seek.
        EXPECT_LT(first.agreeing, decoded.size());
        const Match again = FindRun(heard, decoded, static_cast<int64_t>(firstEnd));
        ASSERT_GE(again.offset, 0);
        EXPECT_GE(static_cast<size_t>(again.offset), firstEnd);
        EXPECT_EQ(again.agreeing, decoded.size());
    } else {
        // Right or 60 s on, past the end, or q: a part, then nothing.
        EXPECT_LT(first.agreeing, decoded.size());
        EXPECT_EQ(SilenceFrom(heard, firstEnd), heard.size() - firstEnd);
    }
}

INSTANTIATE_TEST_SUITE_P(Keys, AudioKeys,
                         ::testing::Values(KeyCase{"Space", {{1000, " "}, {1000, " "}}, "complete"},
                                           KeyCase{"Home", {{1200, "\033[H"}}, "complete"},
                                           KeyCase{"Down", {{1200, "\033[B"}}, "complete"},
                                           KeyCase{"Right", {{1000, "\033[C"}}, "complete"},
                                           KeyCase{"Up", {{1000, "\033[A"}}, "complete"},
                                           KeyCase{"Q", {{1000, "q"}}, "stopped"},
                                           KeyCase{"CtrlC", {{1000, "\003"}}, "interrupted", 130},
                                           KeyCase{
                                               "Term", {{1000, "", SIGTERM}}, "interrupted", 143},
                                           KeyCase{"Hup", {{1000, "", SIGHUP}}, "interrupted", 129},
                                           KeyCase{"Quit", {{1000, "\034"}}, "interrupted", 131}),
                         [](const auto& info) { return std::string(info.param.name); });

// Keys come whenever stdin is a terminal: with stderr in a file, or with
// --json, where no status line is drawn.
TEST_F(AudioPlay, KeysWorkWheneverStdinIsATerminal) {
    const std::string fixture = HostFixture("tone-44k-stereo-128k.mp3");
    StartServerFor(fixture);
    if (IsSkipped()) return;
    const struct {
        const char* what;
        bool json;
        ErrorStream errorStream;
    } cases[] = {{"stderr in a file", false, ErrorStream::File},
                 {"--json", true, ErrorStream::Terminal},
                 {"--json, stderr in a file", true, ErrorStream::File}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args = {"play", fixture};
        if (c.json) args.push_back("--json");
        const TerminalRun run = RunOnTerminal(TAVIK_COMMAND, args, m_folder.string(), Environment(),
                                              {{1000, "q"}}, 40, c.errorStream);
        EXPECT_EQ(run.result.status, 0) << run.result.err;
        if (c.json) {
            EXPECT_EQ(nlohmann::json::parse(run.result.out).at("ended"), "stopped")
                << run.result.out;
        } else {
            EXPECT_EQ(Lines(run.result.out).at(0), fixture + ": stopped") << run.result.out;
        }
        // No status line where stderr is not a terminal, nor with --json.
        EXPECT_EQ(run.terminal.find("Playing"), std::string::npos) << run.terminal;
        EXPECT_EQ(run.result.err.find("Playing"), std::string::npos) << run.result.err;
        EXPECT_EQ(run.after.c_lflag, run.before.c_lflag);
    }
}

// What plays, as its tags say, when it starts; h and ? show the keys, and
// a key of no use does nothing.
TEST_F(AudioPlay, ShowsTheTitleAndAuthorAndTheKeysOnRequest) {
    const std::string fixture = HostFixture("tone-44k-stereo-128k-tagged.mp3");
    StartServerFor(fixture);
    if (IsSkipped()) return;
    const TerminalRun run =
        RunOnTerminal(TAVIK_COMMAND, {"play", fixture}, m_folder.string(), Environment(),
                      {{800, "x"}, {200, "h"}, {200, "?"}, {300, "q"}}, 200);
    EXPECT_EQ(run.result.status, 0) << run.result.err;
    const std::string& shown = run.terminal;
    EXPECT_EQ(shown.find("Title:  Chord in A\r\nAuthor: Tavik Test Ensemble\r\n"), 0u) << shown;
    const std::string help =
        "Keys: space pause/resume, \u2190/\u2192 10 s back/forward, \u2193/\u2191 60 s "
        "back/forward, Home start, q quit, h or ? this help\r\n";
    const size_t first = shown.find(help);
    ASSERT_NE(first, std::string::npos) << shown;
    EXPECT_NE(shown.find(help, first + help.size()), std::string::npos) << shown;
    EXPECT_EQ(shown.find('x'), std::string::npos) << shown;
}

// Ctrl-Z gives the shell its terminal back, and fg takes it again: raw, the
// status line drawn again, the keys acting.
TEST_F(AudioPlay, CtrlZThenFgRestoresTheTerminalAndTakesItAgain) {
    const std::string fixture = HostFixture("tone-44k-stereo-128k.mp3");
    StartServerFor(fixture);
    if (IsSkipped()) return;
    const std::vector<uint8_t> audio = AudioBytes(ReadBytes(fixture));
    std::vector<uint8_t> repeated;
    for (int i = 0; i < 10; ++i) repeated.insert(repeated.end(), audio.begin(), audio.end());
    WriteBytes(InFolder("long.mp3"), repeated);
    const StoppedJobRun job =
        RunAsStoppedJob(TAVIK_COMMAND, {"play", "long.mp3"}, m_folder.string(), Environment(), 1000,
                        {{300, " "}, {700, "q"}}, 60);
    ASSERT_TRUE(job.stopped) << job.run.terminal;
    const tcflag_t raw = ICANON | ECHO;
    EXPECT_EQ(job.whileStopped.c_lflag, job.run.before.c_lflag) << "not restored at the stop";
    EXPECT_EQ(job.afterContinue.c_lflag & raw, 0u) << "not raw again after fg";
    EXPECT_EQ(job.run.result.status, 0) << job.run.terminal;
    EXPECT_EQ(Lines(job.run.result.out).at(0), "long.mp3: stopped") << job.run.result.out;
    const std::string afterContinue = job.run.terminal.substr(job.shownBeforeContinue);
    EXPECT_NE(afterContinue.find("Paused "), std::string::npos) << afterContinue;
    EXPECT_EQ(job.run.after.c_lflag, job.run.before.c_lflag);
}

}  // namespace
}  // namespace tavik::test
