#include "wav_writer.h"

#include <bit>
#include <cstring>
#include <limits>

namespace tavik::render {
namespace {

// Samples go out as the machine holds them; WAV wants them little-endian.
static_assert(std::endian::native == std::endian::little);

const size_t kHeaderBytes = 44;

void PutLittle(uint8_t* at, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

// The size fields are 32 bits wide, so a longer file keeps 4294967295 there instead of a wrapped,
// small number.
uint32_t Clamp32(uint64_t value) {
    return value > std::numeric_limits<uint32_t>::max() ? std::numeric_limits<uint32_t>::max()
                                                        : static_cast<uint32_t>(value);
}

// For 44100 Hz stereo, `blockAlign` is 4 and the byte rate 176400. With 4608 bytes of audio the
// RIFF size is 4644, as it leaves out the first 8 bytes.
void FillHeader(uint8_t* header, int sampleRate, int channels, uint64_t dataBytes) {
    const uint32_t blockAlign = static_cast<uint32_t>(channels) * 2;
    std::memcpy(header, "RIFF", 4);
    PutLittle(header + 4, Clamp32(dataBytes + kHeaderBytes - 8), 4);
    std::memcpy(header + 8, "WAVEfmt ", 8);
    PutLittle(header + 16, 16, 4);  // size of the PCM format chunk
    PutLittle(header + 20, 1, 2);   // WAVE_FORMAT_PCM
    PutLittle(header + 22, static_cast<uint32_t>(channels), 2);
    PutLittle(header + 24, static_cast<uint32_t>(sampleRate), 4);
    PutLittle(header + 28, static_cast<uint32_t>(sampleRate) * blockAlign, 4);
    PutLittle(header + 32, blockAlign, 2);
    PutLittle(header + 34, 16, 2);  // bits per sample
    std::memcpy(header + 36, "data", 4);
    PutLittle(header + 40, Clamp32(dataBytes), 4);
}

}  // namespace

WavWriter::WavWriter(std::unique_ptr<OutputFile> file) : m_file(std::move(file)) {}

bool WavWriter::Begin(int sampleRate, int channels) {
    if (m_channels != 0) return true;
    m_channels = channels;
    uint8_t header[kHeaderBytes];
    // Until the sizes are known, the largest: a file cut short still reads as
    // the stream it is.
    FillHeader(header, sampleRate, channels, std::numeric_limits<uint32_t>::max() - kHeaderBytes);
    m_sampleRate = sampleRate;
    return m_file->Append(header, sizeof header);
}

bool WavWriter::AppendFrames(const int16_t* samples, size_t frames) {
    const size_t bytes = frames * static_cast<size_t>(m_channels) * sizeof(int16_t);
    m_dataBytes += bytes;
    return m_file->Append(samples, bytes);
}

bool WavWriter::Finish(int sampleRate, int channels) {
    if (m_channels == 0 && !Begin(sampleRate, channels)) return false;  // an empty but valid file
    if (m_file->Seekable()) {
        uint8_t header[kHeaderBytes];
        FillHeader(header, m_sampleRate, m_channels, m_dataBytes);
        if (!m_file->Overwrite(0, header, sizeof header)) return false;
    }
    return m_file->Commit();
}

}  // namespace tavik::render
