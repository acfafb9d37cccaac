// A private PulseAudio daemon for a test: its own runtime folder and socket,
// one null sink at the rate and channel count the test plays, stopped by its
// PID. And a recorder of that sink's monitor: what a listener would have heard.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct pa_simple;

namespace tavik::test {

// The null sink's kind. Recorded: without rewinds, so that its monitor holds
// only what is heard. Desktop: the null sink's own large latency, with
// rewinds, as a desktop server's sink.
enum class SinkKind { Recorded, Desktop };

class PulseServer {
  public:
    // Whether the pulseaudio package is installed. A test skips without it;
    // where it is, a daemon that does not start fails the test.
    static bool Installed();
    // Null, with the reason in `why` (the daemon's log when it did not come
    // up), when the package is absent or the daemon does not start.
    static std::unique_ptr<PulseServer> Start(const std::string& folder, int sampleRate,
                                              int channels, std::string* why,
                                              SinkKind kind = SinkKind::Recorded);
    ~PulseServer();
    PulseServer(const PulseServer&) = delete;
    PulseServer& operator=(const PulseServer&) = delete;

    // For PULSE_SERVER.
    const std::string& Address() const { return m_address; }
    const std::string& MonitorName() const { return m_monitor; }
    int SampleRate() const { return m_sampleRate; }
    int Channels() const { return m_channels; }
    // Ends the daemon at once, as a crash would.
    void Kill();
    // Stops the daemon where it is (SIGSTOP), as a hung server; and lets it go on.
    void Suspend();
    void Resume();

  private:
    PulseServer() = default;

    pid_t m_pid = -1;
    std::string m_folder;
    std::string m_address;
    std::string m_monitor;
    int m_sampleRate = 0;
    int m_channels = 0;
    std::thread m_log;  // reads the daemon's log so that it never blocks on it
};

// Records the server's null sink monitor from construction to Stop.
class MonitorRecorder {
  public:
    explicit MonitorRecorder(const PulseServer& server);
    ~MonitorRecorder();
    MonitorRecorder(const MonitorRecorder&) = delete;
    MonitorRecorder& operator=(const MonitorRecorder&) = delete;

    // Waits until the sink renders as things are played: a new null sink
    // first renders a block of silence of up to 2 s at once, and without
    // rewinds (which would make the monitor show audio never heard) it
    // cannot take it back. Empty when recording works, else why not.
    std::string Started();
    // Records `tailFrames` more, then stops; the interleaved samples heard.
    std::vector<int16_t> Stop(int64_t tailFrames);

  private:
    void Record();

    const int m_channels;
    const int m_sampleRate;
    pa_simple* m_stream = nullptr;
    std::string m_error;
    std::mutex m_lock;
    std::condition_variable m_arrived;
    std::vector<int16_t> m_samples;
    std::atomic<int64_t> m_stopAt{-1};  // in samples; -1 while recording goes on
    std::thread m_thread;
};

// Where a run of `expected` lies in `heard`: the offset in samples at which
// it starts, found by the first sound in each, and how many samples from
// there agree; -1 when there is no sound.
struct Match {
    int64_t offset = -1;
    size_t agreeing = 0;
};
Match FindRun(const std::vector<int16_t>& heard, const std::vector<int16_t>& expected,
              int64_t from = 0);

// The number of samples from `from` that are silence.
size_t SilenceFrom(const std::vector<int16_t>& heard, size_t from);

}  // namespace tavik::test
