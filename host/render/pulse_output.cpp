/*
 * Plays PCM on a PulseAudio server and keeps one microsecond clock that runs on across successive
 * streams. Connect starts the loop's thread and must come before Open; Write, Cork, Flush and
 * Drain then act on the stream that Open made. Methods that wait hold the loop's lock, test the
 * state and sleep in pa_threaded_mainloop_wait, which gives up the lock meanwhile. The callbacks
 * at the end only signal, so a woken waiter tests everything again. When a stream closes,
 * CloseStream adds its time to m_base, from which the next stream counts.
 */
#include "pulse_output.h"

#include <pulse/pulseaudio.h>

#include <algorithm>

namespace tavik::render {
namespace {

// How much audio the server keeps ahead of what is heard: short enough that a
// pause or a seek is heard at once, long enough for few wake-ups.
const pa_usec_t kBufferMicroseconds = 200000;

// Holds the main loop's lock for one scope. libpulse forbids taking this lock on the loop's own
// thread, where callbacks already run with it held, so no callback here may use this class.
class LoopLock {
  public:
    explicit LoopLock(pa_threaded_mainloop* loop) : m_loop(loop) {
        pa_threaded_mainloop_lock(loop);
    }
    ~LoopLock() { pa_threaded_mainloop_unlock(m_loop); }
    LoopLock(const LoopLock&) = delete;
    LoopLock& operator=(const LoopLock&) = delete;

  private:
    pa_threaded_mainloop* const m_loop;
};

pa_sample_spec SpecOf(int sampleRate, int channels) {
    pa_sample_spec spec{};
    spec.format = PA_SAMPLE_S16NE;
    spec.rate = static_cast<uint32_t>(sampleRate);
    spec.channels = static_cast<uint8_t>(channels);
    return spec;
}

struct ServerInfoReply {
    std::string text;
    pa_threaded_mainloop* loop;
};

// The info is null when the request failed; the text then stays empty, but the signal is still
// sent so that Info wakes. The reply lives on the stack of Info, which cancels the request before
// it returns early.
void OnServerInfo(pa_context*, const pa_server_info* info, void* reply) {
    auto* answer = static_cast<ServerInfoReply*>(reply);
    if (info != nullptr) {
        answer->text = std::string(info->server_name ? info->server_name : "") + " " +
                       (info->server_version ? info->server_version : "");
    }
    pa_threaded_mainloop_signal(answer->loop, 0);
}

}  // namespace

// The loop's thread does not run yet, so the watch is added without the lock. A loop that could
// not be made is left for Connect to report.
PulseOutput::PulseOutput(int interruption) : m_loop(pa_threaded_mainloop_new()) {
    if (m_loop == nullptr || interruption < 0) return;
    // Called on the loop's thread, the lock held. The descriptor stays
    // readable, so it is watched no more once seen.
    auto onInterrupted = [](pa_mainloop_api* api, pa_io_event* event, int, pa_io_event_flags_t,
                            void* self) {
        auto* output = static_cast<PulseOutput*>(self);
        output->m_interrupted = true;
        api->io_enable(event, PA_IO_EVENT_NULL);
        pa_threaded_mainloop_signal(output->m_loop, 0);
    };
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(m_loop);
    m_interruption = api->io_new(api, interruption, PA_IO_EVENT_INPUT, onInterrupted, this);
}

// The order matters. The stream and context are closed under the lock while the thread still runs,
// but the lock must be given up before the stop, which waits for that thread to end. After it no
// callback can run, so the rest is freed without the lock, the watch before the loop that owns it.
// Without a context the thread was never started.
PulseOutput::~PulseOutput() {
    if (m_loop == nullptr) return;
    if (m_context != nullptr) {
        {
            LoopLock hold(m_loop);
            CloseStream(false);
            pa_context_disconnect(m_context);
        }
        pa_threaded_mainloop_stop(m_loop);
        pa_context_unref(m_context);
    }
    if (m_interruption != nullptr) {
        pa_mainloop_api* api = pa_threaded_mainloop_get_api(m_loop);
        api->io_free(m_interruption);
    }
    pa_threaded_mainloop_free(m_loop);
}

// Returns false so that a caller can record the reason and fail in one statement. A later reason
// replaces an earlier one.
bool PulseOutput::FailWith(const std::string& text) {
    m_failure = text;
    return false;
}

// False has two meanings: a context that failed or ended, which also records a failure, and one
// still connecting, which records nothing. The context must exist.
bool PulseOutput::ContextReady() {
    const pa_context_state_t state = pa_context_get_state(m_context);
    if (state == PA_CONTEXT_READY) return true;
    if (!PA_CONTEXT_IS_GOOD(state)) {
        FailWith(std::string("the sound server went away (") +
                 pa_strerror(pa_context_errno(m_context)) + ")");
    }
    return false;
}

bool PulseOutput::Connect(const char* clientName) {
    if (m_loop == nullptr) return FailWith("cannot connect to the sound server (out of memory)");
    m_context = pa_context_new(pa_threaded_mainloop_get_api(m_loop), clientName);
    if (m_context == nullptr) return FailWith("cannot connect to the sound server (out of memory)");
    pa_context_set_state_callback(m_context, OnContextState, this);
    auto refused = [this] {
        return FailWith(std::string("cannot connect to the sound server (") +
                        pa_strerror(pa_context_errno(m_context)) + ")");
    };
    // A player never starts a server of its own accord.
    if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        return refused();
    // The connection was set going above, before the thread existed, and so without the lock. From
    // here on the context may be touched only with the lock held.
    if (pa_threaded_mainloop_start(m_loop) < 0) {
        return FailWith("cannot connect to the sound server (its event loop does not start)");
    }
    LoopLock hold(m_loop);
    // The state is tested with the lock held, and the wait gives the lock up only as it begins to
    // sleep, so a change between the two cannot be missed.
    for (;;) {
        const pa_context_state_t state = pa_context_get_state(m_context);
        if (state == PA_CONTEXT_READY) return true;
        if (!PA_CONTEXT_IS_GOOD(state)) return refused();
        if (m_interrupted) return FailWith("cannot connect to the sound server (interrupted)");
        pa_threaded_mainloop_wait(m_loop);
    }
}

bool PulseOutput::ComingUp() {
    return pa_stream_get_state(m_stream) == PA_STREAM_CREATING;
}

bool PulseOutput::IsOpenFor(int sampleRate, int channels) const {
    return m_stream != nullptr && m_sampleRate == sampleRate && m_channels == channels;
}

// A stream that already has this format is kept as it is. Otherwise the old one is drained before
// the lock is taken here, since Drain locks and sleeps by itself.
bool PulseOutput::Open(int sampleRate, int channels) {
    if (IsOpenFor(sampleRate, channels)) return true;
    // The old format's audio plays out before the new one starts.
    const Result drained = m_stream != nullptr ? Drain() : Result::Done;
    if (drained == Result::Failed || drained == Result::Interrupted) return false;
    LoopLock hold(m_loop);
    if (!ContextReady()) return false;
    // A drain ended by Release also gets here. The new stream is still opened, but the old one
    // then counts only for what was heard of it.
    CloseStream(drained == Result::Done);
    const pa_sample_spec spec = SpecOf(sampleRate, channels);
    if (!pa_sample_spec_valid(&spec)) {
        return FailWith("the sound server takes no " + std::to_string(sampleRate) +
                        " Hz audio in " + std::to_string(channels) + " channels");
    }
    m_stream = pa_stream_new(m_context, "Playback", &spec, nullptr);
    if (m_stream == nullptr) {
        return FailWith(std::string("cannot open a playback stream (") +
                        pa_strerror(pa_context_errno(m_context)) + ")");
    }
    m_sampleRate = sampleRate;
    m_channels = channels;
    m_written = 0;
    pa_stream_set_state_callback(m_stream, OnStreamEvent, this);
    pa_stream_set_write_callback(m_stream, OnStreamWritable, this);
    pa_buffer_attr attributes{};
    attributes.maxlength = static_cast<uint32_t>(-1);
    // The target is in bytes: at 48000 Hz with 2 channels of 2 bytes a second is 192000 bytes, so
    // 200000 microseconds make 38400. The fields set to -1 are left to the server's choice.
    attributes.tlength = static_cast<uint32_t>(pa_usec_to_bytes(kBufferMicroseconds, &spec));
    attributes.prebuf = static_cast<uint32_t>(-1);
    attributes.minreq = static_cast<uint32_t>(-1);
    attributes.fragsize = static_cast<uint32_t>(-1);
    // Automatic timing updates feed PlayedLocked, which reads the last timing received and never
    // asks for one. With the latency adjusted, the server also fits the sink's own latency to the
    // target length.
    int flags = PA_STREAM_AUTO_TIMING_UPDATE | PA_STREAM_ADJUST_LATENCY;
    // The waits below give up the lock, so Cork may change m_corked on another thread. The value
    // sent to the server is kept to tell, once the stream is ready, whether it still holds.
    const bool startsCorked = m_corked;
    if (startsCorked) flags |= PA_STREAM_START_CORKED;
    if (pa_stream_connect_playback(m_stream, nullptr, &attributes,
                                   static_cast<pa_stream_flags_t>(flags), nullptr, nullptr) < 0) {
        return FailWith(std::string("cannot open a playback stream (") +
                        pa_strerror(pa_context_errno(m_context)) + ")");
    }
    for (;;) {
        const pa_stream_state_t state = pa_stream_get_state(m_stream);
        if (state == PA_STREAM_READY) {
            if (const char* sink = pa_stream_get_device_name(m_stream)) m_info.sink = sink;
            // A pause or a run while the stream came up is applied now.
            if (m_corked == startsCorked) return true;
            return WaitFor(pa_stream_cork(m_stream, m_corked ? 1 : 0, OnOperationDone, this),
                           false) == Result::Done;
        }
        if (!PA_STREAM_IS_GOOD(state)) {
            return FailWith(std::string("cannot open a playback stream (") +
                            pa_strerror(pa_context_errno(m_context)) + ")");
        }
        if (!ContextReady()) return false;
        // Unlike Connect, this records no failure text for an interruption.
        if (m_interrupted) return false;
        pa_threaded_mainloop_wait(m_loop);
    }
}

void PulseOutput::CloseStream(bool playedOut) {
    if (m_stream == nullptr) return;
    // The closed stream's audio counts on in the clock: all of it once it
    // has played out, else (a drain cut short) only what was heard of it.
    const auto given =
        static_cast<int64_t>(pa_bytes_to_usec(m_written, pa_stream_get_sample_spec(m_stream)));
    // Brings m_lastPlayed up to date while the stream can still be asked.
    PlayedLocked();
    // With a base of 3000000, 1000000 given and a last played time of 3400000, a stream that
    // played out moves the base to 4000000, and one cut short to 3400000. The clamp keeps a stream
    // from adding more than it was given.
    m_base += playedOut ? given : std::clamp<int64_t>(m_lastPlayed - m_base, 0, given);
    m_lastPlayed = std::max(m_lastPlayed, m_base);
    // The callbacks go first, so that the disconnection does not call back into this object.
    pa_stream_set_state_callback(m_stream, nullptr, nullptr);
    pa_stream_set_write_callback(m_stream, nullptr, nullptr);
    pa_stream_disconnect(m_stream);
    pa_stream_unref(m_stream);
    m_stream = nullptr;
}

// Returns Done only when the server has taken all the bytes; with any other result a first part
// may already be queued, and m_written counts it. The tests are repeated on each round because
// Release, a flush or a lost connection can come while the wait has given up the lock.
PulseOutput::Result PulseOutput::Write(const void* data, size_t size) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    LoopLock hold(m_loop);
    while (size > 0) {
        if (m_interrupted) return Result::Interrupted;
        if (m_released) return Result::Released;
        if (m_stream == nullptr || !ContextReady()) return Result::Failed;
        if (pa_stream_get_state(m_stream) != PA_STREAM_READY) {
            FailWith("the sound server closed the playback stream");
            return Result::Failed;
        }
        const size_t room = pa_stream_writable_size(m_stream);
        if (room == static_cast<size_t>(-1)) {
            FailWith(std::string("the sound server refuses audio (") +
                     pa_strerror(pa_context_errno(m_context)) + ")");
            return Result::Failed;
        }
        // A full buffer gives no room while the stream is corked, so a writer can sleep here for a
        // whole pause. Release or the interruption gets it out.
        if (room == 0) {
            pa_threaded_mainloop_wait(m_loop);
            continue;
        }
        const size_t chunk = std::min(room, size);
        // Without a free callback libpulse copies the chunk, so the caller may reuse its memory
        // after the return. With room for 4096 of 10000 bytes, 5904 are left for the next rounds.
        if (pa_stream_write(m_stream, bytes, chunk, nullptr, 0, PA_SEEK_RELATIVE) < 0) {
            FailWith(std::string("the sound server refuses audio (") +
                     pa_strerror(pa_context_errno(m_context)) + ")");
            return Result::Failed;
        }
        m_written += chunk;
        bytes += chunk;
        size -= chunk;
    }
    return Result::Done;
}

// Called with the lock held, and takes over the caller's reference to the operation; null means
// that the request could not be sent. Only a releasable wait is ended by Release: a drain lasts as
// long as the audio still queued, while the other requests need just an answer.
PulseOutput::Result PulseOutput::WaitFor(pa_operation* operation, bool releasable) {
    if (operation == nullptr) {
        FailWith(std::string("the sound server refuses a request (") +
                 pa_strerror(pa_context_errno(m_context)) + ")");
        return Result::Failed;
    }
    Result result = Result::Done;
    while (pa_operation_get_state(operation) == PA_OPERATION_RUNNING) {
        if (m_interrupted) {
            result = Result::Interrupted;
        } else if (releasable && m_released) {
            result = Result::Released;
        } else if (!ContextReady()) {
            result = Result::Failed;
        } else {
            pa_threaded_mainloop_wait(m_loop);
            continue;
        }
        // Cancelling makes sure that the callback is not called any more; the server may carry out
        // the request all the same.
        pa_operation_cancel(operation);
        break;
    }
    // libpulse cancels what is pending when the connection fails: the
    // request was not done.
    if (result == Result::Done && pa_operation_get_state(operation) == PA_OPERATION_CANCELLED) {
        if (ContextReady()) FailWith("the sound server dropped a request");
        result = Result::Failed;
    }
    pa_operation_unref(operation);
    return result;
}

bool PulseOutput::Cork(bool corked) {
    LoopLock hold(m_loop);
    // The clock stops at what has been heard when the pause is asked for.
    if (corked) PlayedLocked();
    // Set only after the reading above, because PlayedLocked returns the old value once this is
    // true. It outlasts the stream: the next Open starts corked by it.
    m_corked = corked;
    // A stream still coming up takes it from Open.
    if (m_stream == nullptr || pa_stream_get_state(m_stream) != PA_STREAM_READY) return true;
    if (!ContextReady()) return false;
    return WaitFor(pa_stream_cork(m_stream, corked ? 1 : 0, OnOperationDone, this), false) ==
           Result::Done;
}

// The flag stays until it is taken back with false; meanwhile Write and Drain return Released
// instead of waiting. The signal is needed because a sleeping waiter would not see the flag
// change.
void PulseOutput::Release(bool released) {
    LoopLock hold(m_loop);
    m_released = released;
    pa_threaded_mainloop_signal(m_loop, 0);
}

PulseOutput::Result PulseOutput::Flush() {
    LoopLock hold(m_loop);
    if (m_stream == nullptr) return Result::Done;
    if (!ContextReady()) return Result::Failed;
    if (ComingUp()) return Result::Done;
    Result result = WaitFor(pa_stream_flush(m_stream, OnOperationDone, this), false);
    // The server's write index now stands where playing stands: ask where.
    if (result == Result::Done) {
        result = WaitFor(pa_stream_update_timing_info(m_stream, OnOperationDone, this), false);
    }
    const pa_timing_info* timing = pa_stream_get_timing_info(m_stream);
    // If 384000 bytes were written at 192000 a second and the index comes back as 192000, the
    // written time falls from 2 seconds to 1, and the played time cannot run on into audio that
    // was thrown away. Without a fresh answer the old count stays.
    if (result == Result::Done && timing != nullptr && timing->write_index >= 0) {
        m_written = static_cast<uint64_t>(timing->write_index);
    }
    return result;
}

// Done means that all the queued audio has played, or that there was none to play. Open relies on
// this to count the whole stream as heard.
PulseOutput::Result PulseOutput::Drain() {
    LoopLock hold(m_loop);
    if (m_stream == nullptr) return Result::Done;
    if (m_interrupted) return Result::Interrupted;
    if (m_released) return Result::Released;
    if (!ContextReady()) return Result::Failed;
    if (ComingUp()) return Result::Done;
    return WaitFor(pa_stream_drain(m_stream, OnOperationDone, this), true);
}

// The lock must be held. The result never goes back, not even across streams.
int64_t PulseOutput::PlayedLocked() {
    // Corked, the clock stands still at what had been heard.
    if (m_stream == nullptr || m_corked) return m_lastPlayed;
    // The server's own interpolated time is not used: it runs on whenever
    // the stream is not corked, also while the sink has yet to take any of
    // it (a sink with a large latency renders seconds ahead) and over what
    // a sink took just before a cork. What is heard is the stream's read
    // index less the sink's latency, at the last timing update, moved on by
    // that update's age only while the server says the stream plays, and
    // never past what was written.
    const pa_timing_info* timing = pa_stream_get_timing_info(m_stream);
    if (timing == nullptr || timing->read_index_corrupt || timing->read_index < 0) {
        return m_lastPlayed;
    }
    const pa_sample_spec* spec = pa_stream_get_sample_spec(m_stream);
    // At 192000 bytes a second, a read index of 384000 is 2000000 microseconds; less 150000 in the
    // sink that leaves 1850000. If the stream plays, with 1000 for the transport and an update
    // 20000 old, 1871000 has been heard.
    int64_t heard =
        static_cast<int64_t>(pa_bytes_to_usec(static_cast<uint64_t>(timing->read_index), spec)) -
        static_cast<int64_t>(timing->sink_usec);
    if (timing->playing) {
        heard += static_cast<int64_t>(timing->transport_usec) +
                 static_cast<int64_t>(pa_timeval_age(&timing->timestamp));
    }
    // Just after the start the sink's latency can exceed what was read, which would give a
    // negative time; it counts as 0.
    heard = std::clamp<int64_t>(heard, 0, static_cast<int64_t>(pa_bytes_to_usec(m_written, spec)));
    // When a new update reports a larger latency, the clock holds its value until playing catches
    // up.
    m_lastPlayed = std::max(m_lastPlayed, m_base + heard);
    return m_lastPlayed;
}

int64_t PulseOutput::PlayedMicroseconds() {
    LoopLock hold(m_loop);
    return PlayedLocked();
}

int64_t PulseOutput::WrittenMicroseconds() {
    LoopLock hold(m_loop);
    if (m_stream == nullptr) return m_base;
    return m_base +
           static_cast<int64_t>(pa_bytes_to_usec(m_written, pa_stream_get_sample_spec(m_stream)));
}

// Zero also stands for a latency that is not known yet, as before the first timing update, and for
// a negative one.
int64_t PulseOutput::LatencyMicroseconds() {
    LoopLock hold(m_loop);
    pa_usec_t latency = 0;
    int negative = 0;
    if (m_stream == nullptr || pa_stream_get_latency(m_stream, &latency, &negative) != 0) return 0;
    return negative ? 0 : static_cast<int64_t>(latency);
}

AudioOutputInfo PulseOutput::Info() {
    LoopLock hold(m_loop);
    // Asked once: a server that has gone away can no longer say its name.
    if (!m_info.server.empty() || m_context == nullptr || !ContextReady()) return m_info;
    ServerInfoReply reply{"", m_loop};
    pa_operation* asked = pa_context_get_server_info(m_context, OnServerInfo, &reply);
    if (asked != nullptr) {
        while (pa_operation_get_state(asked) == PA_OPERATION_RUNNING && ContextReady() &&
               !m_interrupted) {
            pa_threaded_mainloop_wait(m_loop);
        }
        // A reply that comes later must not reach the reply gone with this call.
        if (pa_operation_get_state(asked) == PA_OPERATION_RUNNING) pa_operation_cancel(asked);
        pa_operation_unref(asked);
    }
    // After an interruption or a failure the text is empty, so the next call with a ready context
    // asks again.
    m_info.server = reply.text;
    return m_info;
}

std::string PulseOutput::Failure() {
    if (m_loop == nullptr) return m_failure;
    LoopLock hold(m_loop);
    return m_failure;
}

// Looks at the connection first, so that its loss is noticed even when no other call has touched
// the server since.
bool PulseOutput::Failed() {
    if (m_loop == nullptr) return !m_failure.empty();
    LoopLock hold(m_loop);
    if (m_context != nullptr) ContextReady();
    return !m_failure.empty();
}

// Like the callbacks below, this runs on the loop's thread with the lock held. The signal wakes
// all the waiting threads, and each tests its own condition.
void PulseOutput::OnContextState(pa_context*, void* self) {
    pa_threaded_mainloop_signal(static_cast<PulseOutput*>(self)->m_loop, 0);
}

void PulseOutput::OnStreamEvent(pa_stream*, void* self) {
    pa_threaded_mainloop_signal(static_cast<PulseOutput*>(self)->m_loop, 0);
}

void PulseOutput::OnStreamWritable(pa_stream*, size_t, void* self) {
    pa_threaded_mainloop_signal(static_cast<PulseOutput*>(self)->m_loop, 0);
}

void PulseOutput::OnOperationDone(pa_stream*, int, void* self) {
    pa_threaded_mainloop_signal(static_cast<PulseOutput*>(self)->m_loop, 0);
}

}  // namespace tavik::render
