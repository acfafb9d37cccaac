// The lazy frame position index: one file offset per frame, learned as frames
// are delivered or walked over, so that seeking back costs a single seek.
#include <cstring>

#include <objbase.h>
#include <widetext.h>

#include "file_layout.h"
#include "log_message.h"
#include "mp3_reader.h"

namespace {

// A walk this short costs about what placing a frame by the bitrate does.
constexpr DWORD kShortWalkFrames = 32;
constexpr ULONGLONG kBitsPerByte = 8;
// Encoders pad constant-bitrate frames to keep to the bitrate: N frames stay
// within this many bytes of N mean frame lengths.
constexpr ULONGLONG kPaddingDrift = 2;
// Headers after a placed frame that must follow it.
constexpr int kPlacedFollowing = 2;

}  // namespace

int CMP3Reader::AllocFramePosArray() {
    CoTaskMemFree(m_pFramePos);
    m_pFramePos = nullptr;
    // Loading bounds the count by the audio's bytes / 4, so the size fits any SIZE_T.
    const SIZE_T bytes = SIZE_T{m_nFrameCount} * sizeof(DWORD);
    m_pFramePos = static_cast<DWORD*>(CoTaskMemAlloc(bytes));
    if (!m_pFramePos) {
        LogMessage(W("Alloc Frame array fail."));
        return 0;
    }
    std::memset(m_pFramePos, 0, bytes);
    return 1;
}

DWORD CMP3Reader::EndFrameIndex() const {
    // The last entry stands for the end, unless it is entry 0, the beginning:
    // a stream of one frame ends at index 1.
    return m_nFrameCount > 1 ? m_nFrameCount - 1 : 1;
}

int CMP3Reader::TimeToFrameIndex(DWORD* timeMs, DWORD* frameIndex) {
    const DWORD endIndex = EndFrameIndex();
    const DWORD time = *timeMs;
    if (time > m_nDuration) {
        *timeMs = m_nDuration;
        *frameIndex = endIndex;
    } else if (time == 0) {
        *timeMs = 0;
        *frameIndex = 0;
    } else {
        // The exact frame length, samples / rate: whole milliseconds would drift
        // by seconds over an hour.
        const ULONGLONG frameLength = ULONGLONG{m_nFrameSamples} * kMsPerSecond;
        ULONGLONG index = ULONGLONG{time} * m_nStreamSampleRate / frameLength;
        if (index > endIndex) {
            index = endIndex;
        }
        *frameIndex = static_cast<DWORD>(index);
        *timeMs = static_cast<DWORD>(index * frameLength / m_nStreamSampleRate);
    }
    return 1;
}

int CMP3Reader::SeekToFrame(DWORD frameIndex) {
    if (!m_pFramePos) {
        LogMessage(W("Null frame pos array"));
        return 0;
    }
    DWORD position = 0;
    if (frameIndex == 0) {
        position = m_pFramePos[0] = m_nlBegin;
    } else if (frameIndex >= EndFrameIndex()) {
        position = m_nlEnd;
        RecordEnd();
    } else if (m_pFramePos[frameIndex] != 0) {
        position = m_pFramePos[frameIndex];
    } else {
        return WalkToFrame(frameIndex);
    }
    return SeekFile(static_cast<LONG>(position), kSeekFromStart) == kReaderOk ? 1 : 0;
}

int CMP3Reader::WalkToFrame(DWORD frameIndex) {
    DWORD known = frameIndex - 1;
    while (known > 0 && m_pFramePos[known] == 0) {
        --known;
    }
    if (frameIndex - known > kShortWalkFrames && PlaceConstantBitrateFrame(frameIndex)) {
        return 1;
    }
    const DWORD walkStart = known == 0 ? m_nlBegin : m_pFramePos[known];
    if (SeekFile(static_cast<LONG>(walkStart), kSeekFromStart) != kReaderOk) {
        return 0;
    }
    for (DWORD index = known; index <= frameIndex; ++index) {
        const LONG tell = TellFile();
        if (tell < 0) {
            return 0;
        }
        DWORD position = static_cast<DWORD>(tell);
        if (position >= m_nlEnd) {
            m_pFramePos[index] = m_nlEnd;
            continue;
        }
        // One read and one seek per frame passed over; the target's header is
        // read in place.
        const bool target = index == frameIndex;
        int passed = target ? ReadFrameHeader() : PassFrame(false);
        if (passed == 0) {
            if (!ResyncFrom(position, &position)) {
                return 0;
            }
            passed = target ? ReadFrameHeader() : PassFrame(false);
            if (passed == 0) {
                return 0;
            }
        }
        m_pFramePos[index] = position;
        if (passed != kReaderOk) {
            return 0;
        }
    }
    return 1;
}

int CMP3Reader::PlaceConstantBitrateFrame(DWORD frameIndex) {
    // A refused access would only be refused again by the walk.
    if (m_bVBR || m_nStreamBitrate == 0 || !m_bPowerOn.load()) {
        return 0;
    }
    // N mean frames: N x samples per frame / 8 x bitrate / sample rate bytes.
    // Frames of one size fall behind that mean (a 44.1 kHz stream never
    // padded) until another frame's start comes into the window: only a
    // stream whose averaged frames kept to it has its frames there.
    const ULONGLONG bitsPerByte = kBitsPerByte * m_nStreamSampleRate;
    const ULONGLONG bitsPerFrame = ULONGLONG{m_nFrameSamples} * m_nStreamBitrate;
    const ULONGLONG averagedBits = ULONGLONG{m_nAveragedFrames} * bitsPerFrame;
    const ULONGLONG averagedBytesBits = ULONGLONG{m_nAveragedBytes} * bitsPerByte;
    const ULONGLONG drift = averagedBits > averagedBytesBits ? averagedBits - averagedBytesBits
                                                             : averagedBytesBits - averagedBits;
    if (drift > kPaddingDrift * bitsPerByte) {
        return 0;
    }
    const ULONGLONG bits = ULONGLONG{frameIndex} * bitsPerFrame;
    const ULONGLONG mean = bits / bitsPerByte;
    const ULONGLONG roundedUp = mean + (bits % bitsPerByte != 0 ? 1 : 0);
    const ULONGLONG first = roundedUp > kPaddingDrift ? roundedUp - kPaddingDrift : 0;
    const FrameKey key = StreamKey(true);
    for (ULONGLONG offset = first; offset <= mean + kPaddingDrift; ++offset) {
        const ULONGLONG position = m_nlBegin + offset;
        if (position >= m_nlEnd) {
            break;
        }
        if (!RunConfirms(static_cast<DWORD>(position), &key, kPlacedFollowing, m_nlEnd)) {
            continue;
        }
        if (SeekFile(static_cast<LONG>(position), kSeekFromStart) != kReaderOk ||
            !ReadFrameHeader()) {
            return 0;
        }
        m_pFramePos[frameIndex] = static_cast<DWORD>(position);
        return 1;
    }
    return 0;
}

void CMP3Reader::RecordFramePos(DWORD frameIndex) {
    if (!m_pFramePos) {
        LogMessage(W("Null frame pos array"));
        return;
    }
    if (frameIndex == 0) {
        m_pFramePos[0] = m_nlBegin;
    } else if (frameIndex >= EndFrameIndex()) {
        RecordEnd();
    } else {
        const LONG position = TellFile();
        if (position >= 0) {
            m_pFramePos[frameIndex] = static_cast<DWORD>(position);
        }
    }
}

void CMP3Reader::RecordEnd() {
    // A one-frame stream's only entry is the beginning; m_nlEnd needs no entry.
    if (m_nFrameCount > 1) {
        m_pFramePos[m_nFrameCount - 1] = m_nlEnd;
    }
}

int CMP3Reader::SeekToBegin() {
    return SeekFile(static_cast<LONG>(m_nlBegin), kSeekFromStart);
}
