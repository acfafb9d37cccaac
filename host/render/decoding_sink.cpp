/*
 * Passes each sample first to the frame sink and then to the decoder, whose PCM goes to the WAV
 * writer and on to the tap. A failure at any of these steps fails the sample and leaves its text
 * in m_failure.
 */
#include "decoding_sink.h"

namespace tavik::render {

DecodingSink::DecodingSink(std::unique_ptr<OutputFile> out, std::unique_ptr<OutputFile> wav,
                           PcmTap tap)
    : m_frames(std::move(out)),
      m_wav(wav ? std::make_unique<WavWriter>(std::move(wav)) : nullptr),
      m_tap(std::move(tap)) {}

HRESULT DecodingSink::OnSample(const BYTE* data, LONG length) {
    // Counting and copying come before decoding, so bytes that fail to decode are still counted
    // and kept in the file.
    const HRESULT copied = m_frames.OnSample(data, length);
    if (FAILED(copied)) {
        m_failure = m_frames.FailureText();
        return copied;
    }
    // The order short-circuits: audio the WAV file refuses does not reach the tap. A false result
    // makes Feed fail.
    const auto writePcm = [this](const int16_t* samples, size_t frames) {
        const bool written =
            !m_wav || (m_wav->Begin(m_decoder.SampleRate(), m_decoder.Channels()) &&
                       m_wav->AppendFrames(samples, frames));
        return written &&
               (!m_tap || m_tap(samples, frames, m_decoder.SampleRate(), m_decoder.Channels()));
    };
    const size_t size = length > 0 ? static_cast<size_t>(length) : 0;
    if (m_decoder.Feed(data, size, writePcm)) return S_OK;
    // The WAV file is asked first because the decoder reports a refused write only in general
    // terms, while the file has the actual error code and text.
    if (m_wav && m_wav->File().Failed()) {
        m_failure = m_wav->File().FailureText();
        return m_wav->File().ErrorCode();
    }
    m_failure = m_decoder.Error();
    return E_FAIL;
}

std::string DecodingSink::FailureText() const {
    return m_failure;
}

bool DecodingSink::OutputFailed() const {
    return m_frames.OutputFailed() || (m_wav && m_wav->File().Failed());
}

void DecodingSink::SetStreamFormat(int sampleRate, int channels) {
    m_streamRate = sampleRate;
    m_streamChannels = channels;
}

DecodedCounts DecodingSink::Decoded() const {
    return {m_decoder.PcmFrames(), m_decoder.SampleRate(), m_decoder.Channels()};
}

bool DecodingSink::Finish() {
    if (!m_frames.Finish()) {
        m_failure = m_frames.FailureText();
        return false;
    }
    // The copied stream is already in place by now and stays there if the WAV file fails.
    if (m_wav && !m_wav->Finish(m_streamRate, m_streamChannels)) {
        m_failure = m_wav->File().FailureText();
        return false;
    }
    return true;
}

}  // namespace tavik::render
