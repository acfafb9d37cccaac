// The decoding renderer's handler: the frame sink's counting and copying,
// and libmpg123 decoding every delivered byte, optionally into a WAV file.
// It stands in for the device's MPEG audio decoder and shows that what the
// source delivers decodes.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "frame_sink.h"
#include "mpg123_decoder.h"
#include "wav_writer.h"

namespace tavik::render {

struct DecodedCounts {
    int64_t pcmFrames = 0;
    int sampleRate = 0;
    int channels = 0;
};

class DecodingSink : public SampleHandler {
  public:
    // Receives the decoded PCM after the WAV file; false fails the sample.
    using PcmTap =
        std::function<bool(const int16_t* samples, size_t frames, int sampleRate, int channels)>;

    // Either file may be null, and so may the tap.
    DecodingSink(std::unique_ptr<OutputFile> out, std::unique_ptr<OutputFile> wav,
                 PcmTap tap = nullptr);

    HRESULT OnSample(const BYTE* data, LONG length) override;
    void OnNewSegment(REFERENCE_TIME start) override { m_frames.OnNewSegment(start); }
    // The bytes after a flush come from elsewhere in the file: the decoder
    // starts anew rather than joining them to what it holds.
    void OnFlush() override {
        m_frames.OnFlush();
        m_decoder.Restart();
    }
    void OnEndOfStream() override { m_frames.OnEndOfStream(); }
    std::string FailureText() const override;
    bool OutputFailed() const override;

    // The format the stream's media type announces, for a WAV file that
    // gets no decoded audio.
    void SetStreamFormat(int sampleRate, int channels);

    DeliveryCounts Counts() const { return m_frames.Counts(); }
    // Read once the stream has stopped.
    DecodedCounts Decoded() const;
    // Puts both files in place; false, with FailureText, when one cannot be.
    bool Finish();

  private:
    FrameSink m_frames;
    Mpg123Decoder m_decoder;
    std::unique_ptr<WavWriter> m_wav;
    PcmTap m_tap;
    std::string m_failure;
    int m_streamRate = 44100;
    int m_streamChannels = 2;
};

}  // namespace tavik::render
