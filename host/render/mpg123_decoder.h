// libmpg123 fed with whatever bytes arrive, decoding to 16-bit PCM. The first
// decoded frame fixes the output format; frames in another format later on
// are converted to it by the library, so that one PCM stream comes out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct mpg123_handle_struct;

namespace tavik::render {

class Mpg123Decoder {
  public:
    // Receives each block of interleaved PCM frames.
    using PcmSink = std::function<bool(const int16_t* samples, size_t frames)>;

    Mpg123Decoder();
    ~Mpg123Decoder();
    Mpg123Decoder(const Mpg123Decoder&) = delete;
    Mpg123Decoder& operator=(const Mpg123Decoder&) = delete;

    // False, with the reason in Error(), when the library cannot start or
    // fails on the bytes, or when the sink refuses PCM.
    bool Feed(const uint8_t* data, size_t size, const PcmSink& sink);
    // Forgets the bytes fed so far and the format, for a stream that starts
    // anew somewhere else (after a seek); the count of frames goes on.
    void Restart();

    int64_t PcmFrames() const { return m_pcmFrames; }
    int SampleRate() const { return m_sampleRate; }  // 0 until the first frame decodes
    int Channels() const { return m_channels; }
    const std::string& Error() const { return m_error; }

  private:
    // A new handle on a new feed, taking every rate and channel count.
    void Open();
    void Close();
    bool Fail(const std::string& error);
    bool FixFormat();

    mpg123_handle_struct* m_handle = nullptr;
    int64_t m_pcmFrames = 0;
    int m_sampleRate = 0;
    int m_channels = 0;
    std::string m_error;
    // The decoded PCM, reused from sample to sample.
    std::vector<unsigned char> m_pcm = std::vector<unsigned char>(32768);
};

}  // namespace tavik::render
