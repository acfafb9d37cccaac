// The lazy frame position index: one file offset per frame, learned as frames
// are delivered or walked over, so that seeking back costs a single seek.
#include <cstring>

#include <objbase.h>
#include <widetext.h>

#include "log_message.h"
#include "mp3_reader.h"

namespace {

constexpr ULONGLONG kMsPerSecond = 1000;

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

int CMP3Reader::TimeToFrameIndex(DWORD* timeMs, DWORD* frameIndex) {
    const DWORD lastIndex = m_nFrameCount - 1;
    const DWORD time = *timeMs;
    if (time > m_nDuration) {
        *timeMs = m_nDuration;
        *frameIndex = lastIndex;
    } else if (time == 0) {
        *timeMs = 0;
        *frameIndex = 0;
    } else {
        // The exact frame length, samples / rate: whole milliseconds would drift
        // by seconds over an hour.
        const ULONGLONG frameLength = ULONGLONG{m_nFrameSamples} * kMsPerSecond;
        ULONGLONG index = ULONGLONG{time} * m_nStreamSampleRate / frameLength;
        if (index > lastIndex) {
            index = lastIndex;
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
    const DWORD lastIndex = m_nFrameCount - 1;
    DWORD position = 0;
    if (frameIndex == 0) {
        position = m_pFramePos[0] = m_nlBegin;
    } else if (frameIndex >= lastIndex) {
        position = m_pFramePos[lastIndex] = m_nlEnd;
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
    const DWORD walkStart = known == 0 ? m_nlBegin : m_pFramePos[known];
    if (SeekFile(static_cast<LONG>(walkStart), kSeekFromStart) != kReaderOk) {
        return 0;
    }
    for (DWORD index = known; index <= frameIndex; ++index) {
        const LONG position = TellFile();
        if (position < 0) {
            return 0;
        }
        if (static_cast<DWORD>(position) >= m_nlEnd) {
            m_pFramePos[index] = m_nlEnd;
            continue;
        }
        if (index == frameIndex) {
            if (!ReadFrameHeader()) {
                return 0;
            }
            m_pFramePos[index] = static_cast<DWORD>(position);
            continue;
        }
        // One read and one seek per frame passed over: its header is already read.
        if (!ReadHeaderBytes()) {
            return 0;
        }
        m_pFramePos[index] = static_cast<DWORD>(position);
        if (SeekFile(static_cast<LONG>(m_nFrameSize) - kFrameHeaderBytes, kSeekFromCurrent) !=
            kReaderOk) {
            return 0;
        }
    }
    return 1;
}

void CMP3Reader::RecordFramePos(DWORD frameIndex) {
    if (!m_pFramePos) {
        LogMessage(W("Null frame pos array"));
        return;
    }
    const DWORD lastIndex = m_nFrameCount - 1;
    if (frameIndex == 0) {
        m_pFramePos[0] = m_nlBegin;
    } else if (frameIndex >= lastIndex) {
        m_pFramePos[lastIndex] = m_nlEnd;
    } else {
        const LONG position = TellFile();
        if (position >= 0) {
            m_pFramePos[frameIndex] = static_cast<DWORD>(position);
        }
    }
}

int CMP3Reader::SeekToBegin() {
    return SeekFile(static_cast<LONG>(m_nlBegin), kSeekFromStart);
}
