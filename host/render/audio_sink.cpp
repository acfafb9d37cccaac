/*
 * Passes incoming data to the decoding sink, which hands the samples back through Play to the
 * audio output. Positions come from the output's two time lines, what was written and what was
 * played, tied to stream time at each new segment. The lock covers the segment's start and the
 * latency, and the output is asked before it is taken, so that a slow answer does not hold up
 * other readers.
 */
#include "audio_sink.h"

#include <algorithm>

namespace tavik::render {

// The callback captures this, so the sink must stay at its address once built.
AudioSink::AudioSink(std::unique_ptr<AudioOutput> output, std::unique_ptr<OutputFile> out,
                     std::unique_ptr<OutputFile> wav)
    : m_output(std::move(output)),
      m_decoding(std::move(out), std::move(wav),
                 [this](const int16_t* samples, size_t frames, int sampleRate, int channels) {
                     return Play(samples, frames, sampleRate, channels);
                 }) {}

bool AudioSink::Connect() {
    if (!m_output->Connect("tavik")) return false;
    m_output->Info();  // the server's name now, while it answers
    return true;
}

bool AudioSink::Play(const int16_t* samples, size_t frames, int sampleRate, int channels) {
    if (!m_output->Open(sampleRate, channels)) return false;
    // A frame holds one sample for each channel: 1152 stereo frames are 1152 * 2 * 2 = 4608 bytes.
    const size_t bytes = frames * static_cast<size_t>(channels) * sizeof(int16_t);
    // Audio released by a flush or a stop is not wanted any more.
    return m_output->Write(samples, bytes) != AudioOutput::Result::Failed;
}

HRESULT AudioSink::OnSample(const BYTE* data, LONG length) {
    const HRESULT hr = m_decoding.OnSample(data, length);
    // The output is blamed only if it failed itself; otherwise FailureText falls back to the
    // decoder's own text.
    if (FAILED(hr) && m_output->Failed()) m_failure = "no audio output: " + m_output->Failure();
    const int64_t latency = m_output->LatencyMicroseconds();
    std::lock_guard<std::mutex> hold(m_lock);
    m_latencyMicroseconds = std::max(m_latencyMicroseconds, latency);
    return hr;
}

void AudioSink::OnNewSegment(REFERENCE_TIME start) {
    m_decoding.OnNewSegment(start);
    // Read after the decoder has handled the change, so that anything it still writes then counts
    // before the new segment.
    const int64_t begins = m_output->WrittenMicroseconds();
    std::lock_guard<std::mutex> hold(m_lock);
    m_segmentStart = start;
    m_segmentMicroseconds = begins;
}

void AudioSink::OnFlush() {
    m_decoding.OnFlush();
    m_output->Flush();
}

HRESULT AudioSink::WaitUntilRendered() {
    switch (m_output->Drain()) {
        case AudioOutput::Result::Done:
            return S_OK;
        // Being cut short is no error, but S_FALSE tells the caller that not everything was
        // played.
        case AudioOutput::Result::Released:
        case AudioOutput::Result::Interrupted:
            return S_FALSE;
        case AudioOutput::Result::Failed:
            break;
    }
    m_failure = "no audio output: " + m_output->Failure();
    return E_FAIL;
}

void AudioSink::OnStateChange(FILTER_STATE state) {
    switch (state) {
        case State_Stopped:
            // Nothing buffered survives a stop; a blocked delivery returns.
            m_output->Release(true);
            // Comes after the release, which lets a waiting write return first.
            m_output->Flush();
            m_output->Cork(true);
            break;
        case State_Paused:
            m_output->Cork(true);
            // Writes may wait again, but only once the stream is corked, so new data fills the
            // buffer unheard. Running does not undo a release, so a start from Stopped has to pass
            // through Paused.
            m_output->Release(false);
            break;
        case State_Running:
            m_output->Cork(false);
            break;
    }
}

std::string AudioSink::FailureText() const {
    return m_failure.empty() ? m_decoding.FailureText() : m_failure;
}

REFERENCE_TIME AudioSink::HeardTime() {
    return m_output->PlayedMicroseconds() * 10;
}

REFERENCE_TIME AudioSink::Position() {
    const int64_t heard = m_output->PlayedMicroseconds();
    std::lock_guard<std::mutex> hold(m_lock);
    // With a segment from 50,000,000 that begins at 2,000,000 microseconds, 3,500,000 heard gives
    // 65,000,000. While older audio still plays the difference is negative, and the position stays
    // at the segment's start.
    return m_segmentStart + std::max<int64_t>(0, heard - m_segmentMicroseconds) * 10;
}

std::optional<double> AudioSink::LatencyMilliseconds() const {
    std::lock_guard<std::mutex> hold(m_lock);
    // Zero means no latency has been measured yet.
    if (m_latencyMicroseconds == 0) return std::nullopt;
    return static_cast<double>(m_latencyMicroseconds) / 1000.0;
}

}  // namespace tavik::render
