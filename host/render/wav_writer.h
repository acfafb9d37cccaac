// 16-bit PCM in a RIFF WAVE file. The header's sizes are filled in at the
// end; on a file that cannot seek (a pipe) they stay at their largest value,
// as streaming WAV writers leave them.
#pragma once

#include <cstdint>
#include <memory>

#include "output_file.h"

namespace tavik::render {

class WavWriter {
  public:
    explicit WavWriter(std::unique_ptr<OutputFile> file);

    // The format of every frame that follows; the first call writes the header.
    bool Begin(int sampleRate, int channels);
    bool AppendFrames(const int16_t* samples, size_t frames);
    // Fills in the sizes and puts the file in place. A file without audio
    // gets a header for the format given here, the stream's own.
    bool Finish(int sampleRate, int channels);

    OutputFile& File() { return *m_file; }

  private:
    std::unique_ptr<OutputFile> m_file;
    int m_sampleRate = 0;
    int m_channels = 0;
    uint64_t m_dataBytes = 0;
};

}  // namespace tavik::render
