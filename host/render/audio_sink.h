// The audio renderer's handler: the decoding renderer's work (counting,
// decoding, the optional files), and the decoded PCM played aloud through
// the sound server, paced by the server's buffer. It keeps the time of what
// has been heard, for the renderer's clock and position.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "decoding_sink.h"
#include "audio_output.h"

namespace tavik::render {

class AudioSink : public SampleHandler {
  public:
    // Either file may be null; `output` is where the audio plays.
    AudioSink(std::unique_ptr<AudioOutput> output, std::unique_ptr<OutputFile> out,
              std::unique_ptr<OutputFile> wav);

    // Connects to the sound server; false, with ConnectFailure(), when none answers.
    bool Connect();
    std::string ConnectFailure() { return m_output->Failure(); }

    HRESULT OnSample(const BYTE* data, LONG length) override;
    void OnNewSegment(REFERENCE_TIME start) override;
    void OnFlush() override;
    void OnEndOfStream() override { m_decoding.OnEndOfStream(); }
    HRESULT WaitUntilRendered() override;
    void OnStateChange(FILTER_STATE state) override;
    void OnBeginFlush() override { m_output->Release(true); }
    void OnEndFlush() override { m_output->Release(false); }
    std::string FailureText() const override;
    bool OutputFailed() const override { return m_decoding.OutputFailed(); }

    // The time of the audio heard so far, in 100-ns units: it advances as the
    // server plays, stands still while paused and never goes back.
    REFERENCE_TIME HeardTime();
    // Where in the file the audio being heard is: the segment's start plus
    // what has been heard of the segment.
    REFERENCE_TIME Position();

    DeliveryCounts Counts() const { return m_decoding.Counts(); }
    DecodedCounts Decoded() const { return m_decoding.Decoded(); }
    bool Finish() { return m_decoding.Finish(); }
    void SetStreamFormat(int sampleRate, int channels) {
        m_decoding.SetStreamFormat(sampleRate, channels);
    }
    // The server named at Connect, and the sink that played.
    AudioOutputInfo Info() { return m_output->Info(); }
    // The longest the server took from a write to the ear, in ms (with a full
    // buffer); none when nothing was played.
    std::optional<double> LatencyMilliseconds() const;

  private:
    bool Play(const int16_t* samples, size_t frames, int sampleRate, int channels);

    const std::unique_ptr<AudioOutput> m_output;
    DecodingSink m_decoding;
    std::string m_failure;  // the sound server's, once playing failed
    mutable std::mutex m_lock;
    REFERENCE_TIME m_segmentStart = 0;  // m_lock held
    int64_t m_segmentMicroseconds = 0;  // where it begins on the heard time line; m_lock held
    int64_t m_latencyMicroseconds = 0;  // m_lock held
};

}  // namespace tavik::render
