/*
 * Reads frames as the output pin would, on the caller's own thread. Negotiate has to come first,
 * because the buffer starts empty and Read refuses frames larger than it; Start then sets the
 * frame index that successive Read calls carry on.
 */
#include "pin_order_reading.h"

namespace tavik::reliability {

bool PinOrderReading::Negotiate(CMP3Reader& reader) {
    if (!reader.ReadFrameHeader()) return false;
    DWORD sampleRate = 0, bitrate = 0, frameSize = 0;
    BOOL padding = FALSE;
    reader.GetAudioFormat(&sampleRate, &bitrate, &padding);
    reader.GetFrameSize(&frameSize);
    DWORD paddingSlot = 0;
    reader.GetPaddingSlotSize(&paddingSlot);
    // An unpadded first frame of 384 bytes with a 1-byte slot gives 385, leaving room for padded
    // frames later.
    DWORD allowance = frameSize + (padding ? 0 : paddingSlot);
    if (reader.m_bVBR || reader.m_b44kHz) reader.GetMaxFrameSize(&allowance);
    m_raw.assign(allowance, 0);
    return true;
}

bool PinOrderReading::Start(CMP3Reader& reader, DWORD ms) {
    DWORD time = ms;
    reader.TimeToFrameIndex(&time, &m_nextFrame);
    return reader.SeekToFrame(m_nextFrame) != 0;
}

PinOrderReading::Outcome PinOrderReading::Read(CMP3Reader& reader, unsigned maxFrames) {
    // For 20 frames, a limit of 20 returns Limit; only 21 meets the failing header and returns
    // EndOfStream.
    for (unsigned read = 0; read < maxFrames; ++read) {
        if (!reader.ReadFrameHeader()) return Outcome::EndOfStream;
        DWORD size = 0;
        reader.GetFrameSize(&size);
        if (size > m_raw.size()) return Outcome::ReadError;
        reader.RecordFramePos(m_nextFrame);
        const int got = reader.ReadFrameData(m_raw.data(), &size);
        if (got < 1) return Outcome::ReadError;
        ++m_nextFrame;
        ++m_frames;
        m_bytes += static_cast<unsigned>(got);
    }
    return Outcome::Limit;
}

}  // namespace tavik::reliability
