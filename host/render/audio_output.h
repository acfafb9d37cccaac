// The audio output as the audio sink uses it. Its one implementation plays
// through the sound server with libpulse and lives in a module of its own,
// which the command loads only to play aloud, so that nothing else loads
// libpulse or needs it installed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tavik::render {

// Where the audio goes, as the server names it.
struct AudioOutputInfo {
    std::string server;  // the server's name and version
    std::string sink;    // the sink the stream plays on
};

class AudioOutput {
  public:
    // Interrupted: the run is being interrupted, and nothing waits on the
    // server any more.
    enum class Result { Done, Released, Failed, Interrupted };

    virtual ~AudioOutput() = default;

    // Connects to the server the environment names (PULSE_SERVER) or the
    // user's own, never starting one; false, with Failure(), when none answers.
    virtual bool Connect(const char* clientName) = 0;

    // Opens the stream for this format, replacing one of another format
    // after letting it play out; it starts corked when Cork said so last.
    virtual bool Open(int sampleRate, int channels) = 0;
    virtual bool IsOpenFor(int sampleRate, int channels) const = 0;

    // Hands all `size` bytes to the server, waiting for room as it frees.
    virtual Result Write(const void* data, size_t size) = 0;
    // Stops or resumes playing, now and for the streams opened later; what
    // is buffered stays.
    virtual bool Cork(bool corked) = 0;
    // While released, writes and drains return at once with Released, so
    // that a flush or a stop never waits behind a full or corked buffer.
    virtual void Release(bool released) = 0;
    // Drops what has not been played; the next byte written plays next.
    virtual Result Flush() = 0;
    // Waits until everything written has been played.
    virtual Result Drain() = 0;

    // Microseconds of audio played since Connect, over every stream, as the
    // server's timing says (interpolated between updates); it never goes
    // back and stands still while corked.
    virtual int64_t PlayedMicroseconds() = 0;
    // Where on that time line the next byte written will play.
    virtual int64_t WrittenMicroseconds() = 0;
    // The time from now until the last byte written is heard.
    virtual int64_t LatencyMicroseconds() = 0;

    // The server's name, asked at the first call, and the sink of the last
    // stream that came up (empty before one did).
    virtual AudioOutputInfo Info() = 0;
    // What went wrong when a call last failed or the server went away.
    virtual std::string Failure() = 0;
    virtual bool Failed() = 0;
};

// The module's one entry: a new output, which the caller deletes.
// `interruption`, when not -1: a descriptor that becomes readable when the
// run is interrupted; from then on no call waits on the server.
using CreateAudioOutputFunction = AudioOutput* (*)(int interruption);
inline constexpr char kCreateAudioOutputName[] = "TavikCreateAudioOutput";

}  // namespace tavik::render
