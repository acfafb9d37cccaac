/*
 * Feeds compressed bytes to libmpg123 and hands the sink 16-bit PCM in a single format. The first
 * format found fixes the rate and channel count for the life of the handle. The first error is
 * kept and blocks further feeding until Restart replaces the handle and clears it.
 */
#include "mpg123_decoder.h"

#include <mpg123.h>

namespace tavik::render {

Mpg123Decoder::Mpg123Decoder() {
    Open();
}

// A handle of its own each time: one reopened on a new feed decodes nothing.
void Mpg123Decoder::Open() {
    int error = MPG123_OK;
    m_handle = mpg123_new(nullptr, &error);
    if (m_handle == nullptr) {
        // There is no handle to ask here, so the text comes from the error code alone.
        m_error = std::string("the decoder cannot start: ") + mpg123_plain_strerror(error);
        return;
    }
    mpg123_param(m_handle, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
    // Every frame as it is: no trimming of encoder delay and padding.
    mpg123_param(m_handle, MPG123_REMOVE_FLAGS, MPG123_GAPLESS, 0);
    const long* rates = nullptr;
    size_t count = 0;
    mpg123_rates(&rates, &count);
    // The accepted formats are emptied and then refilled with 16-bit mono and stereo at each rate
    // the library lists, so the sink gets no other sample type.
    mpg123_format_none(m_handle);
    for (size_t i = 0; i < count; ++i) {
        mpg123_format(m_handle, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
    }
    if (mpg123_open_feed(m_handle) != MPG123_OK) {
        m_error = std::string("the decoder cannot start: ") + mpg123_strerror(m_handle);
    }
}

// Clearing the rate lets the next stream choose its format anew. The count of PCM frames is left
// alone and runs on across restarts.
void Mpg123Decoder::Restart() {
    Close();
    m_sampleRate = 0;
    m_channels = 0;
    m_error.clear();
    Open();
}

void Mpg123Decoder::Close() {
    if (m_handle == nullptr) return;
    mpg123_close(m_handle);
    mpg123_delete(m_handle);
    m_handle = nullptr;
}

Mpg123Decoder::~Mpg123Decoder() {
    Close();
}

bool Mpg123Decoder::Fail(const std::string& error) {
    // Later failures are often consequences of the first, so its text is not overwritten.
    if (m_error.empty()) m_error = error;
    return false;
}

// Called at each change of format the library reports.
bool Mpg123Decoder::FixFormat() {
    long rate = 0;
    int channels = 0;
    int encoding = 0;
    if (mpg123_getformat(m_handle, &rate, &channels, &encoding) != MPG123_OK) {
        return Fail(std::string("decoding failed: ") + mpg123_strerror(m_handle));
    }
    // A rate of 0 means no format has been fixed since the handle was opened.
    if (m_sampleRate == 0) {
        m_sampleRate = static_cast<int>(rate);
        m_channels = channels;
        // From now on only this format; the library resamples and mixes.
        mpg123_format_none(m_handle);
        mpg123_format(m_handle, rate, channels, MPG123_ENC_SIGNED_16);
        return true;
    }
    if (rate != m_sampleRate || channels != m_channels) {
        return Fail("decoding failed: the stream changes to a format that cannot be converted");
    }
    return true;
}

bool Mpg123Decoder::Feed(const uint8_t* data, size_t size, const PcmSink& sink) {
    // This also covers a failed Open, where the handle may be null and must not reach the library.
    if (!m_error.empty()) return false;
    if (mpg123_feed(m_handle, data, size) != MPG123_OK) {
        return Fail(std::string("decoding failed: ") + mpg123_strerror(m_handle));
    }
    // One feed can yield many buffers of audio or none, so reading goes on until the library asks
    // for more input.
    for (;;) {
        size_t done = 0;
        const int result = mpg123_read(m_handle, m_pcm.data(), m_pcm.size(), &done);
        if (result == MPG123_NEW_FORMAT) {
            if (!FixFormat()) return false;
            continue;
        }
        // The audio is handed on before the result is judged, since a read that ends in a request
        // for more input can still have produced some. 4608 bytes of stereo make 1152 frames.
        if (done > 0 && m_channels > 0) {
            const size_t frames = done / (sizeof(int16_t) * static_cast<size_t>(m_channels));
            m_pcmFrames += static_cast<int64_t>(frames);
            if (!sink(reinterpret_cast<const int16_t*>(m_pcm.data()), frames)) {
                return Fail("the decoded audio cannot be written");
            }
        }
        if (result == MPG123_NEED_MORE || result == MPG123_DONE) return true;
        if (result != MPG123_OK) {
            return Fail(std::string("decoding failed: ") + mpg123_strerror(m_handle));
        }
    }
}

}  // namespace tavik::render
