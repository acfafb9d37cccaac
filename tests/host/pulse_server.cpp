/*
 * Runs a PulseAudio daemon as a child process and records what its null sink plays. Start forks
 * the daemon with its log on a pipe and reads that pipe until the ready line; a thread then drains
 * it until the daemon ends. A recorder connects to the running server's monitor and fills a sample
 * buffer on its own thread, with a lock shared by Record, Started and Stop. FindRun and
 * SilenceFrom then examine such samples, interleaved and counted one by one, not in frames.
 */
#include "pulse_server.h"

#include <fcntl.h>
#include <pulse/error.h>
#include <pulse/simple.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

extern char** environ;

namespace tavik::test {
namespace {

const char kDaemon[] = "/usr/bin/pulseaudio";
// Logged once the modules are loaded and the socket listens.
const char kReady[] = "Daemon startup complete.";
const char kModuleFailed[] = "Failed to load module";

// Reads the daemon's log until it says it is ready; false when it ends first.
bool WaitUntilReady(int log, std::string* text) {
    char buffer[4096];
    // The search covers all the text so far, since one read may end in the middle of the ready
    // line.
    while (text->find(kReady) == std::string::npos) {
        const ssize_t got = read(log, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        // Zero means that no write end of the pipe is open any more: the daemon has exited.
        if (got <= 0) return false;
        text->append(buffer, static_cast<size_t>(got));
    }
    return true;
}

}  // namespace

bool PulseServer::Installed() {
    return access(kDaemon, X_OK) == 0;
}

std::unique_ptr<PulseServer> PulseServer::Start(const std::string& folder, int sampleRate,
                                                int channels, std::string* why, SinkKind kind) {
    if (!Installed()) {
        *why = "the pulseaudio package is not installed (no " + std::string(kDaemon) + ")";
        return nullptr;
    }
    // The constructor is private, out of reach of make_unique. On an early return the destructor
    // finds m_pid at -1 and has no process to stop.
    std::unique_ptr<PulseServer> server(new PulseServer);
    server->m_folder = folder + "/pulse";
    server->m_sampleRate = sampleRate;
    server->m_channels = channels;
    std::filesystem::create_directories(server->m_folder + "/runtime");
    const std::string socket = server->m_folder + "/native";
    server->m_address = "unix:" + socket;
    // PulseAudio names a sink's monitor after the sink, so this must agree with the sink_name
    // argument below.
    server->m_monitor = "tavik_test.monitor";

    // Its own home, runtime and state folders: nothing of the user's is read
    // or written, and nothing of another test's. As root it warns and runs.
    std::vector<std::string> variables = {
        "HOME=" + server->m_folder, "XDG_RUNTIME_DIR=" + server->m_folder + "/runtime",
        "PULSE_RUNTIME_PATH=" + server->m_folder + "/runtime",
        "PULSE_STATE_PATH=" + server->m_folder + "/state", "PATH=/usr/bin:/bin"};
    // With -n the default startup script is not run, so the modules come from the -L options.
    // Without daemonizing, the forked pid stays the daemon's own, which the signals and waitpid
    // rely on.
    std::vector<std::string> args = {
        kDaemon,
        "-n",
        "--daemonize=no",
        "--exit-idle-time=-1",
        "--disallow-exit",
        "--use-pid-file=no",
        "--realtime=no",
        "--high-priority=no",
        "--log-target=stderr",
        "--log-level=info",
        "-L",
        "module-native-protocol-unix auth-anonymous=1 socket=" + socket,
        "-L",
        std::string("module-null-sink sink_name=tavik_test ") +
            (kind == SinkKind::Recorded ? "norewinds=1 " : "") + "format=s16le rate=" +
            std::to_string(sampleRate) + " channels=" + std::to_string(channels)};
    // These point into the strings above, which must not change before execve. They are built
    // before the fork because allocating is not async-signal-safe.
    std::vector<char*> argv, envp;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    for (std::string& variable : variables) envp.push_back(variable.data());
    envp.push_back(nullptr);

    // Close-on-exec drops the pipe's original descriptors in the daemon; the copies made by dup2
    // lack the flag and stay open as its output.
    int log[2];
    if (pipe2(log, O_CLOEXEC) != 0) {
        *why = std::string("cannot make a pipe: ") + std::strerror(errno);
        return nullptr;
    }
    const int input = open("/dev/null", O_RDONLY | O_CLOEXEC);
    // The daemon dies with the test that started it, even one killed for
    // hanging. Only async-signal-safe calls between fork and exec.
    const pid_t parent = getpid();
    server->m_pid = fork();
    if (server->m_pid == 0) {
        // The death signal is not sent for a parent that died before prctl ran; the getppid check
        // catches that case.
        if (prctl(PR_SET_PDEATHSIG, SIGKILL) < 0 || getppid() != parent || dup2(input, 0) < 0 ||
            dup2(log[1], 1) < 0 || dup2(log[1], 2) < 0) {
            // Unlike exit, _exit runs no exit handlers and flushes no stdio buffers copied from
            // the test.
            _exit(127);
        }
        execve(kDaemon, argv.data(), envp.data());
        _exit(127);
    }
    // Saved at once, as the close calls may overwrite errno.
    const int started = errno;
    if (input >= 0) close(input);
    // While the parent held this end open, the log would never reach its end, and both the ready
    // wait and the drain thread would hang on a dead daemon.
    close(log[1]);
    if (server->m_pid < 0) {
        close(log[0]);
        *why = std::string("cannot start pulseaudio: ") + std::strerror(started);
        return nullptr;
    }
    std::string text;
    // A module that does not load leaves the daemon running without it.
    if (!WaitUntilReady(log[0], &text) || text.find(kModuleFailed) != std::string::npos) {
        close(log[0]);
        // Kill also reaps the child and resets m_pid, so the destructor does not wait for it
        // again.
        server->Kill();
        *why = "pulseaudio did not start:\n" + text;
        return nullptr;
    }
    // The thread owns the read end from here and closes it. The descriptor is captured by value
    // because the array goes away when Start returns.
    server->m_log = std::thread([fd = log[0]] {
        char buffer[4096];
        for (;;) {
            const ssize_t got = read(fd, buffer, sizeof buffer);
            if (got == 0 || (got < 0 && errno != EINTR)) break;
        }
        close(fd);
    });
    return server;
}

// SIGKILL ends even a suspended daemon. With m_pid back at -1, later calls to Suspend, Resume and
// Kill do nothing, and the destructor only joins the log thread.
void PulseServer::Kill() {
    if (m_pid <= 0) return;
    kill(m_pid, SIGKILL);
    int status = 0;
    while (waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
    }
    m_pid = -1;
}

void PulseServer::Suspend() {
    if (m_pid > 0) kill(m_pid, SIGSTOP);
}

void PulseServer::Resume() {
    if (m_pid > 0) kill(m_pid, SIGCONT);
}

// A stopped process acts on SIGTERM only once it continues, hence SIGCONT first. The daemon must
// be gone before the join, since its exit is what ends the log thread.
PulseServer::~PulseServer() {
    if (m_pid > 0) {
        kill(m_pid, SIGCONT);
        kill(m_pid, SIGTERM);
        int status = 0;
        while (waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    if (m_log.joinable()) m_log.join();
}

MonitorRecorder::MonitorRecorder(const PulseServer& server)
    : m_channels(server.Channels()), m_sampleRate(server.SampleRate()) {
    pa_sample_spec spec{};
    spec.format = PA_SAMPLE_S16NE;
    spec.rate = static_cast<uint32_t>(server.SampleRate());
    spec.channels = static_cast<uint8_t>(server.Channels());
    // Small fragments, so that Stop ends soon after its tail.
    pa_buffer_attr attributes{};
    attributes.maxlength = static_cast<uint32_t>(-1);
    // 20 ms in bytes: at 44100 Hz in stereo, 882 frames of 4 bytes make 3528.
    attributes.fragsize = static_cast<uint32_t>(pa_usec_to_bytes(20000, &spec));
    int error = 0;
    m_stream =
        pa_simple_new(server.Address().c_str(), "tavik-test", PA_STREAM_RECORD,
                      server.MonitorName().c_str(), "monitor", &spec, nullptr, &attributes, &error);
    if (m_stream == nullptr) {
        m_error = std::string("cannot record the monitor: ") + pa_strerror(error);
        return;
    }
    m_thread = std::thread([this] { Record(); });
}

// Reads 441 frames at a time, 10 ms at 44100 Hz. The blocking read is done without the lock, so
// that Started and Stop can take it meanwhile.
void MonitorRecorder::Record() {
    std::vector<int16_t> block(static_cast<size_t>(m_channels) * 441);
    for (;;) {
        int error = 0;
        if (pa_simple_read(m_stream, block.data(), block.size() * sizeof(int16_t), &error) < 0) {
            std::lock_guard<std::mutex> hold(m_lock);
            m_error = std::string("recording failed: ") + pa_strerror(error);
            m_arrived.notify_all();
            return;
        }
        std::lock_guard<std::mutex> hold(m_lock);
        m_samples.insert(m_samples.end(), block.begin(), block.end());
        m_arrived.notify_all();
        // Checked after whole blocks, so the recording may run past the tail: in stereo, a stop at
        // sample 9020 ends at 9702, the end of the 11th block of 882.
        const int64_t stopAt = m_stopAt;
        if (stopAt >= 0 && static_cast<int64_t>(m_samples.size()) >= stopAt) return;
    }
}

std::string MonitorRecorder::Started() {
    // Past the first block, what comes in comes in real time.
    const size_t live =
        static_cast<size_t>(m_sampleRate) * static_cast<size_t>(m_channels) * 22 / 10;
    std::unique_lock<std::mutex> hold(m_lock);
    // Without a thread the constructor has failed, and nothing would ever wake the wait.
    if (m_thread.joinable()) {
        m_arrived.wait(hold, [&] { return m_samples.size() >= live || !m_error.empty(); });
    }
    return m_error;
}

std::vector<int16_t> MonitorRecorder::Stop(int64_t tailFrames) {
    if (m_thread.joinable()) {
        {
            // The lock must be released before the join, because Record needs it to add its last
            // block.
            std::lock_guard<std::mutex> hold(m_lock);
            m_stopAt = static_cast<int64_t>(m_samples.size()) + tailFrames * m_channels;
        }
        m_thread.join();
    }
    std::lock_guard<std::mutex> hold(m_lock);
    return m_samples;
}

MonitorRecorder::~MonitorRecorder() {
    // Record must have ended before the stream it reads from is freed.
    Stop(0);
    if (m_stream != nullptr) pa_simple_free(m_stream);
}

// Leading zeros in `expected` count as part of the run. With expected 0 0 5 6 and heard 0 0 0 0 5
// 6, the first sounds are at 2 and 4, so the offset is 2 and all 4 samples agree.
Match FindRun(const std::vector<int16_t>& heard, const std::vector<int16_t>& expected,
              int64_t from) {
    Match match;
    size_t firstExpected = 0;
    while (firstExpected < expected.size() && expected[firstExpected] == 0) ++firstExpected;
    size_t firstHeard = static_cast<size_t>(from);
    while (firstHeard < heard.size() && heard[firstHeard] == 0) ++firstHeard;
    if (firstExpected == expected.size() || firstHeard == heard.size() ||
        firstHeard < firstExpected) {
        // Also taken when the sound in `heard` comes too early to leave room for the leading
        // silence of `expected`.
        return match;
    }
    // Counted from the start of `heard`, not from `from`, and it may lie before `from` when
    // `expected` begins with silence.
    match.offset = static_cast<int64_t>(firstHeard - firstExpected);
    const size_t offset = static_cast<size_t>(match.offset);
    while (match.agreeing < expected.size() && offset + match.agreeing < heard.size() &&
           heard[offset + match.agreeing] == expected[match.agreeing]) {
        ++match.agreeing;
    }
    return match;
}

// Only exact zeros count as silence. A start at or past the end gives 0.
size_t SilenceFrom(const std::vector<int16_t>& heard, size_t from) {
    size_t at = from;
    while (at < heard.size() && heard[at] == 0) ++at;
    return at - from;
}

}  // namespace tavik::test
