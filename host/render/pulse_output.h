// Playback through the sound server with libpulse: one threaded main loop,
// one context and at most one playback stream of 16-bit PCM at a time.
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

struct pa_threaded_mainloop;
struct pa_context;
struct pa_stream;
struct pa_operation;
struct pa_io_event;

namespace tavik::render {

// Where the audio goes, as the server names it.
struct AudioOutputInfo {
    std::string server;  // the server's name and version
    std::string sink;    // the sink the stream plays on
};

class PulseOutput {
  public:
    // Interrupted: the run is being interrupted, and nothing waits on the
    // server any more.
    enum class Result { Done, Released, Failed, Interrupted };

    // `interruption`, when not -1: a descriptor that becomes readable when
    // the run is interrupted; from then on no call waits on the server,
    // whatever it does (a server stopped, or one that never answers).
    explicit PulseOutput(int interruption = -1);
    ~PulseOutput();
    PulseOutput(const PulseOutput&) = delete;
    PulseOutput& operator=(const PulseOutput&) = delete;

    // Connects to the server the environment names (PULSE_SERVER) or the
    // user's own, never starting one; false, with Failure(), when none answers.
    bool Connect(const char* clientName);

    // Opens the stream for this format, replacing one of another format
    // after letting it play out; it starts corked when Cork said so last.
    bool Open(int sampleRate, int channels);
    bool IsOpenFor(int sampleRate, int channels) const;

    // Hands all `size` bytes to the server, waiting for room as it frees.
    Result Write(const void* data, size_t size);
    // Stops or resumes playing, now and for the streams opened later; what
    // is buffered stays.
    bool Cork(bool corked);
    // While released, writes and drains return at once with Released, so
    // that a flush or a stop never waits behind a full or corked buffer.
    void Release(bool released);
    // Drops what has not been played; the next byte written plays next.
    Result Flush();
    // Waits until everything written has been played.
    Result Drain();

    // Microseconds of audio played since Connect, over every stream, as the
    // server's timing says (interpolated between updates); it never goes
    // back and stands still while corked.
    int64_t PlayedMicroseconds();
    // Where on that time line the next byte written will play.
    int64_t WrittenMicroseconds();
    // The time from now until the last byte written is heard.
    int64_t LatencyMicroseconds();

    // The server's name, asked at the first call, and the sink of the last
    // stream that came up (empty before one did).
    AudioOutputInfo Info();
    // What went wrong when a call last failed or the server went away.
    std::string Failure();
    bool Failed();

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
