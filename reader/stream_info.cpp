// Stream statistics: frame count and durations from a Xing header in the
// first frame, or extrapolated from the averages of the first frames.
#include <cstring>
#include <limits>
#include <memory>

#include <objbase.h>
#include <widetext.h>

#include "file_layout.h"
#include "log_message.h"
#include "mp3_reader.h"

namespace {

// The Xing tag stands at a multiple of 4 in the first frame; its flag and
// frame count are read where they lie after a two-channel MPEG-1 side info.
constexpr char kXingId[] = "Xing";
constexpr DWORD kXingIdBytes = 4;
constexpr DWORD kXingFlagsLowByte = 43;
constexpr DWORD kXingFrameCount = 44;
constexpr DWORD kXingFrameCountEnd = kXingFrameCount + 4;
constexpr BYTE kXingFramesPresent = 0x01;

constexpr DWORD kAveragedFrames = 1200;
constexpr ULONGLONG kBitsPerByte = 8;

struct TaskMemFree {
    void operator()(void* block) const { CoTaskMemFree(block); }
};

}  // namespace

DWORD CMP3Reader::AudioBytes() const {
    return m_nlEnd > m_nlBegin ? m_nlEnd - m_nlBegin : 0;
}

int CMP3Reader::ComputeStreamInfo() {
    const std::unique_ptr<BYTE, TaskMemFree> frame(
        static_cast<BYTE*>(CoTaskMemAlloc(m_nFrameSize)));
    if (!frame) {
        LogMessage(W("Memory not enough, alloc 1st frame buffer fail!"));
        return 0;
    }
    if (ReadData(frame.get(), 1, m_nFrameSize) < static_cast<int>(m_nFrameSize)) {
        LogMessage(W("Read 1st frame buffer fail!"));
        return 0;
    }
    if (SeekFile(static_cast<LONG>(m_nlBegin), kSeekFromStart) != kReaderOk) {
        LogMessage(W("Seek back to m_nlBegin fail!"));
        return 0;
    }
    m_nFrameSamples = SamplesPerFrame(m_nVersion, m_nLayer);
    m_nStreamSampleRate = m_nSampleRate;
    m_nStreamVersion = m_nVersion;
    m_nStreamLayer = m_nLayer;
    m_nStreamBitrate = m_nBitrate;

    for (DWORD at = 0; at + kXingIdBytes <= m_nFrameSize; at += kXingIdBytes) {
        if (std::memcmp(frame.get() + at, kXingId, kXingIdBytes) != 0) {
            continue;
        }
        m_bVBR = 1;
        // Without a frame count (a frame too short to hold the flag and the
        // count has none either) the averages serve, as without the header.
        if (m_nFrameSize < kXingFrameCountEnd ||
            !(frame.get()[kXingFlagsLowByte] & kXingFramesPresent)) {
            return StreamInfoFromAverages();
        }
        return StreamInfoFromFrameCount(BigEndian(frame.get() + kXingFrameCount, 4));
    }
    return StreamInfoFromAverages();
}

int CMP3Reader::StreamInfoFromFrameCount(DWORD frames) {
    // Every frame holds at least its header: a larger count is forged or
    // damaged and would size the frame position array beyond the file.
    if (frames == 0 || frames > AudioBytes() / kFrameHeaderBytes) {
        return 0;
    }
    const ULONGLONG duration =
        ULONGLONG{frames} * m_nFrameSamples * kMsPerSecond / m_nStreamSampleRate;
    if (duration > std::numeric_limits<DWORD>::max()) {
        return 0;
    }
    m_nFrameCount = frames;
    m_nDuration = static_cast<DWORD>(duration);
    m_nFrameDuration = static_cast<DWORD>(m_nFrameSamples * kMsPerSecond / m_nStreamSampleRate);
    return 1;
}

int CMP3Reader::StreamInfoFromAverages() {
    const DWORD firstBitrate = m_nBitrate;
    DWORD averageBitrate = 0;
    DWORD averageFrameSize = 0;
    if (!AverageFrames(&averageBitrate, &averageFrameSize)) {
        return 0;
    }
    if (averageBitrate != firstBitrate) {
        m_bVBR = 1;
    }
    const DWORD audioBytes = AudioBytes();
    const DWORD frames = audioBytes / averageFrameSize;
    // Audio shorter than one average frame leaves nothing to index.
    if (frames == 0) {
        return 0;
    }
    // Bits over bits per millisecond, without first cutting the average to
    // whole kbit/s (which made averaged VBR streams up to 12 % too long).
    // Valid frames average at least 8000 bits per second, so the duration
    // never exceeds the byte count and fits in 32 bits.
    m_nDuration = static_cast<DWORD>(audioBytes * kBitsPerByte * kMsPerSecond / averageBitrate);
    m_nFrameCount = frames;
    m_nFrameDuration = m_nDuration / m_nFrameCount;
    return 1;
}

int CMP3Reader::AverageFrames(DWORD* averageBitrate, DWORD* averageFrameSize) {
    if (SeekFile(static_cast<LONG>(m_nlBegin), kSeekFromStart) != kReaderOk) {
        LogMessage(W("Seek back to m_nlBegin fail!"));
        return 0;
    }
    ULONGLONG bitrateSum = 0;
    ULONGLONG sizeSum = 0;
    DWORD frames = 0;
    while (frames < kAveragedFrames) {
        const int passed = PassFrame(true);
        if (passed == 0) {
            break;
        }
        bitrateSum += m_nBitrate;
        sizeSum += m_nFrameSize;
        ++frames;
        if (passed != kReaderOk) {
            LogMessage(W("Seek back to m_nFrameSize fail!"));
            break;
        }
    }
    // Not even the first header could be read again: there is nothing to average.
    if (frames == 0) {
        return 0;
    }
    m_nAveragedFrames = frames;
    m_nAveragedBytes = static_cast<DWORD>(sizeSum);
    *averageBitrate = static_cast<DWORD>(bitrateSum / frames);
    *averageFrameSize = static_cast<DWORD>(sizeSum / frames);
    return 1;
}
