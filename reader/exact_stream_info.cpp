// The exact layout's statistics: a Xing, Info or VBRI tag frame where its
// encoder puts it, left out of the audio; without one that can be trusted,
// a walk over every frame (past damage, as delivery goes) that counts them
// and fills the frame position index; and the frame length of a
// free-format stream.
#include <cstring>
#include <memory>

#include <objbase.h>
#include <widetext.h>

#include "file_layout.h"
#include "log_message.h"
#include "mp3_reader.h"

namespace {

struct TaskMemFree {
    void operator()(void* block) const { CoTaskMemFree(block); }
};
using TaskBytes = std::unique_ptr<BYTE, TaskMemFree>;

constexpr int kLayer3Code = 1;
constexpr int kLayer1Code = 3;
constexpr int kMpeg1 = 0;
constexpr BYTE kNoCrc = 0x01;  // byte 1: the protection bit set means no CRC
constexpr DWORD kCrcBytes = 2;
constexpr BYTE kMonoMode = 0xC0;

// Xing and Info: the tag, a big-endian flags word, then the fields it announces.
constexpr DWORD kXingFramesField = 0x01;
constexpr DWORD kXingBytesField = 0x02;
constexpr DWORD kXingFieldsStart = 8;
// VBRI stands after 32 bytes of side information, whatever the stream's mode.
constexpr DWORD kVbriOffset = kFrameHeaderBytes + 32;
constexpr DWORD kVbriVersion = 1;
constexpr DWORD kVbriVersionAt = 4;
constexpr DWORD kVbriBytesAt = 10;
constexpr DWORD kVbriFramesAt = 14;
constexpr DWORD kVbriEnd = 18;

// A free-format stream is measured within its first bytes: enough for two
// frames of any length its encoders write.
constexpr DWORD kFreeFormatScanBytes = 16384;

// The side information's length by MPEG-1 or not, and single channel or not.
DWORD SideInfoBytes(int version, const BYTE* header) {
    const bool mono = (header[3] & kMonoMode) == kMonoMode;
    if (version == kMpeg1) {
        return mono ? 17 : 32;
    }
    return mono ? 9 : 17;
}

bool AllZero(const BYTE* bytes, DWORD count) {
    for (DWORD i = 0; i < count; ++i) {
        if (bytes[i] != 0) {
            return false;
        }
    }
    return true;
}

// What a tag frame says; `hasFrames` and `hasBytes` tell which fields it holds.
struct TagFrame {
    bool found = false;
    bool xing = false;  // a Xing or VBRI tag: the bitrate varies
    bool hasFrames = false;
    bool hasBytes = false;
    DWORD frames = 0;
    DWORD bytes = 0;
};

TagFrame FindTagFrame(const BYTE* frame, DWORD size, int version) {
    TagFrame tag;
    const DWORD sideStart = kFrameHeaderBytes + ((frame[1] & kNoCrc) ? 0 : kCrcBytes);
    const DWORD at = sideStart + SideInfoBytes(version, frame);
    if (at + kXingFieldsStart <= size && AllZero(frame + sideStart, at - sideStart) &&
        (std::memcmp(frame + at, "Xing", 4) == 0 || std::memcmp(frame + at, "Info", 4) == 0)) {
        tag.found = true;
        tag.xing = frame[at] == 'X';
        const DWORD flags = BigEndian(frame + at + 4, 4);
        DWORD field = at + kXingFieldsStart;
        if ((flags & kXingFramesField) && field + 4 <= size) {
            tag.hasFrames = true;
            tag.frames = BigEndian(frame + field, 4);
            field += 4;
        }
        if ((flags & kXingBytesField) && field + 4 <= size) {
            tag.hasBytes = true;
            tag.bytes = BigEndian(frame + field, 4);
        }
        return tag;
    }
    if (kVbriOffset + kVbriEnd <= size && std::memcmp(frame + kVbriOffset, "VBRI", 4) == 0 &&
        BigEndian(frame + kVbriOffset + kVbriVersionAt, 2) == kVbriVersion) {
        tag.found = tag.xing = tag.hasFrames = tag.hasBytes = true;
        tag.bytes = BigEndian(frame + kVbriOffset + kVbriBytesAt, 4);
        tag.frames = BigEndian(frame + kVbriOffset + kVbriFramesAt, 4);
    }
    return tag;
}

// The tag's byte count against the audio it stands for, tag frame included:
// far more than there is (a truncated file) or far less (frames appended,
// or damage) and its frame count is no better than an estimate.
bool ByteCountAgrees(DWORD tagBytes, DWORD audioBytes) {
    const ULONGLONG tag = tagBytes;
    const ULONGLONG audio = audioBytes;
    return tag * 4 <= audio * 5 && audio * 16 <= tag * 17;
}

// The header at `next` continues a free-format stream of `first`: the same
// sync, version, layer, sample rate and mode, and bitrate index 0.
bool ContinuesFreeFormat(const BYTE* first, const BYTE* next) {
    return next[0] == 0xFF && (next[1] & 0xFE) == (first[1] & 0xFE) && (next[2] & 0xF0) == 0 &&
           (next[2] & 0x0C) == (first[2] & 0x0C) && (next[3] & 0xC0) == (first[3] & 0xC0);
}

}  // namespace

int CMP3Reader::DescribeExactStream() {
    m_nFrameSamples = SamplesPerFrame(m_nVersion, m_nLayer);
    m_nStreamSampleRate = m_nSampleRate;
    m_nStreamVersion = m_nVersion;
    m_nStreamLayer = m_nLayer;
    // No stream bitrate: a seek walks to its frame rather than placing it by
    // the bitrate, so that every position is a frame's own.
    m_nStreamBitrate = 0;
    const TaskBytes frame(static_cast<BYTE*>(CoTaskMemAlloc(m_nFrameSize)));
    if (!frame) {
        LogMessage(W("Memory not enough, alloc 1st frame buffer fail!"));
        return 0;
    }
    if (ReadData(frame.get(), 1, m_nFrameSize) < static_cast<int>(m_nFrameSize)) {
        LogMessage(W("Read 1st frame buffer fail!"));
        return 0;
    }
    const TagFrame tag =
        m_nLayer == kLayer3Code ? FindTagFrame(frame.get(), m_nFrameSize, m_nVersion) : TagFrame{};
    if (tag.found) {
        // The tag frame carries no audio: frame 0 is the one after it.
        const DWORD audioWithTag = AudioBytes();
        m_nlBegin += m_nFrameSize;
        if (tag.xing) {
            m_bVBR = 1;
        }
        if (SeekFile(static_cast<LONG>(m_nlBegin), kSeekFromStart) != kReaderOk ||
            m_nlBegin >= m_nlEnd || !ReadFrameHeader()) {
            LogMessage(W("Not a valid MP3 File."));
            return 0;
        }
        if (tag.hasFrames && (!tag.hasBytes || ByteCountAgrees(tag.bytes, audioWithTag)) &&
            StreamInfoFromFrameCount(tag.frames)) {
            return AllocFramePosArray();
        }
    }
    return CountFramesByWalking();
}

int CMP3Reader::CountFramesByWalking() {
    CoTaskMemFree(m_pFramePos);
    m_pFramePos = nullptr;
    if (SeekFile(static_cast<LONG>(m_nlBegin), kSeekFromStart) != kReaderOk) {
        LogMessage(W("Seek back to m_nlBegin fail!"));
        return 0;
    }
    const DWORD firstBitrate = m_nBitrate;
    DWORD frames = 0;
    DWORD capacity = 0;
    DWORD position = m_nlBegin;
    // One header read and one seek per frame; the index grows as it goes.
    while (position < m_nlEnd) {
        if (frames == capacity) {
            const DWORD grown = capacity == 0 ? 1024 : capacity * 2;
            void* larger = CoTaskMemRealloc(m_pFramePos, SIZE_T{grown} * sizeof(DWORD));
            if (!larger) {
                LogMessage(W("Alloc Frame array fail."));
                return 0;
            }
            m_pFramePos = static_cast<DWORD*>(larger);
            capacity = grown;
        }
        // Damage is passed as delivery passes it; where no frame follows, or
        // a tag's id comes first, the audio ends.
        int passed = PassFrame(false);
        if (passed == 0) {
            if (!ResyncFrom(position, &position)) {
                break;
            }
            passed = PassFrame(false);
            if (passed == 0) {
                break;
            }
        }
        if (passed != kReaderOk) {
            return 0;
        }
        // A frame cut short by the end of the audio is never delivered whole.
        if (ULONGLONG{position} + m_nFrameSize > m_nlEnd) {
            break;
        }
        m_pFramePos[frames++] = position;
        if (m_nBitrate != firstBitrate) {
            m_bVBR = 1;
        }
        position += m_nFrameSize;
    }
    if (frames == 0) {
        return 0;
    }
    m_nFrameCount = frames;
    RecordEnd();
    return StreamInfoFromFrameCount(frames);
}

int CMP3Reader::MeasureFreeFormat() {
    const TaskBytes bytes(static_cast<BYTE*>(CoTaskMemAlloc(kFreeFormatScanBytes)));
    if (!bytes) {
        LogMessage(W("Memory not enough!"));
        return 0;
    }
    const BYTE* const first = bytes.get();
    const int got = ReadData(bytes.get(), 1, kFreeFormatScanBytes);
    if (SeekFile(static_cast<LONG>(m_nlBegin), kSeekFromStart) != kReaderOk) {
        return 0;
    }
    if (got < kFrameHeaderBytes || !HasFrameSync(first) || (first[2] & 0xF0) != 0) {
        return 1;
    }
    const DWORD available = static_cast<DWORD>(got);
    const DWORD slot = ((first[1] >> 1) & 0x03) == kLayer1Code ? 4 : 1;
    const auto paddingOf = [slot](const BYTE* header) { return ((header[2] >> 1) & 1) * slot; };
    for (DWORD next = kFrameHeaderBytes; next + kFrameHeaderBytes <= available; ++next) {
        if (!ContinuesFreeFormat(first, first + next) || next <= paddingOf(first)) {
            continue;
        }
        const DWORD length = next - paddingOf(first);
        // Confirmed by the header after that one, or by the end of the audio.
        const DWORD after = next + length + paddingOf(first + next);
        const bool confirmed =
            ULONGLONG{m_nlBegin} + after == m_nlEnd ||
            (after + kFrameHeaderBytes <= available && ContinuesFreeFormat(first, first + after));
        if (confirmed) {
            m_nFreeFrameBytes = length;
            return 1;
        }
    }
    return 1;
}
