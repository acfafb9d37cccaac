// Reads a loaded reader's frames with the calls, in the order and with the
// buffer sizes, of the output pin: the frame allowance from the header at the
// first frame, the start of a run through the frame index, then per frame
// ReadFrameHeader, GetFrameSize, RecordFramePos and ReadFrameData. A frame
// larger than the raw frame buffer is never read into it.
#pragma once

#include <cstdint>
#include <vector>

#include <windows.h>

#include "mp3_reader.h"

namespace tavik::reliability {

class PinOrderReading {
  public:
    enum class Outcome {
        Limit,        // the frames asked for were read
        EndOfStream,  // a header did not decode
        ReadError,    // a frame's bytes could not be read, or it does not fit the buffer
    };

    // Sizes the raw frame buffer as the pin's buffer negotiation does; false
    // when the header at the reader's position does not decode.
    bool Negotiate(CMP3Reader& reader);
    // The start of a streaming run at a time in milliseconds: false when the
    // reader cannot be placed at its frame.
    bool Start(CMP3Reader& reader, DWORD ms);
    // Reads frames until maxFrames were read or the stream stops.
    Outcome Read(CMP3Reader& reader, unsigned maxFrames);

    // Bytes and frames read since construction.
    std::uint64_t Bytes() const { return m_bytes; }
    unsigned Frames() const { return m_frames; }

  private:
    std::vector<BYTE> m_raw;
    DWORD m_nextFrame = 0;
    std::uint64_t m_bytes = 0;
    unsigned m_frames = 0;
};

}  // namespace tavik::reliability
