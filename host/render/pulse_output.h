// The audio output through the sound server with libpulse: one threaded
// main loop, one context and at most one playback stream of 16-bit PCM at a
// time.
//
// Every call may come from any thread; each takes the main loop's lock. The
// waits (for the connection, a stream, room in the server's buffer, a
// flush, a drain, a timing update or the server's name) are the main loop's
// signalled waits, woken by the server's callbacks, by a failure of the
// connection, by Release, or by the run's interruption.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "audio_output.h"

struct pa_threaded_mainloop;
struct pa_context;
struct pa_stream;
struct pa_operation;
struct pa_io_event;

namespace tavik::render {

class PulseOutput final : public AudioOutput {
  public:
    // `interruption`, when not -1: a descriptor that becomes readable when
    // the run is interrupted; from then on no call waits on the server,
    // whatever it does (a server stopped, or one that never answers).
    explicit PulseOutput(int interruption = -1);
    ~PulseOutput() override;
    PulseOutput(const PulseOutput&) = delete;
    PulseOutput& operator=(const PulseOutput&) = delete;

    // AudioOutput
    bool Connect(const char* clientName) override;

    bool Open(int sampleRate, int channels) override;
    bool IsOpenFor(int sampleRate, int channels) const override;

    Result Write(const void* data, size_t size) override;
    bool Cork(bool corked) override;
    void Release(bool released) override;
    Result Flush() override;
    Result Drain() override;

    int64_t PlayedMicroseconds() override;
    int64_t WrittenMicroseconds() override;
    int64_t LatencyMicroseconds() override;

    AudioOutputInfo Info() override;
    std::string Failure() override;
    bool Failed() override;

  private:
    bool FailWith(const std::string& text);  // the lock held
    bool ContextReady();                     // the lock held
    Result WaitFor(pa_operation* operation, bool releasable);
    // `playedOut`: everything written to it has been heard.
    void CloseStream(bool playedOut);  // the lock held
    // Whether the stream is still coming up (in Open, on another thread):
    // it has been given nothing yet, and takes no requests. The lock held.
    bool ComingUp();
    int64_t PlayedLocked();

    static void OnContextState(pa_context* context, void* self);
    static void OnStreamEvent(pa_stream* stream, void* self);
    static void OnStreamWritable(pa_stream* stream, size_t bytes, void* self);
    static void OnOperationDone(pa_stream* stream, int success, void* self);

    pa_threaded_mainloop* m_loop = nullptr;
    pa_context* m_context = nullptr;
    pa_stream* m_stream = nullptr;
    pa_io_event* m_interruption = nullptr;
    int m_sampleRate = 0;
    int m_channels = 0;
    // Bytes of the stream the server's write index has reached.
    uint64_t m_written = 0;
    // Microseconds played on the streams before this one.
    int64_t m_base = 0;
    int64_t m_lastPlayed = 0;
    bool m_corked = false;
    bool m_released = false;
    bool m_interrupted = false;
    std::string m_failure;
    AudioOutputInfo m_info;
};

}  // namespace tavik::render
