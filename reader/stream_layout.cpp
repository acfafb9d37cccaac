// Loading: where the audio begins (after junk and an ID3v2 tag) and ends
// (before an ID3v1 tag), and the first frame, without scanning the file.
#include <cstring>

#include <widetext.h>

#include "log_message.h"
#include "mp3_reader.h"

namespace {

constexpr DWORD kScanChunkBytes = 64;
constexpr DWORD kProbeBytes = 30;
constexpr int kShortestRead = 4;
constexpr DWORD kTagHeaderBytes = 10;
constexpr DWORD kTagHeaderAndFooterBytes = 20;
constexpr LONG kID3v1Bytes = 128;
constexpr DWORD kID3v1IdBytes = 3;
constexpr DWORD kFirstSampleRate44kHz = 44100;

bool StartsWith(const BYTE* bytes, const char* id, DWORD length) {
    return std::memcmp(bytes, id, length) == 0;
}

// The ID3v2 size: four 7-bit groups, most significant first, each byte taken whole.
DWORD ID3v2Size(const BYTE* header) {
    return ((header[6] * 128u + header[7]) * 128u + header[8]) * 128u + header[9];
}

}  // namespace

int CMP3Reader::LoadFile(LPCWSTR path) {
    if (!path) {
        return E_POINTER;
    }
    if (OpenFile(path) != kReaderOk) {
        LogMessage(W("Fail to open file"));
        return kReaderCannotOpen;
    }
    if (!TrimZeroHeader()) {
        LogMessage(W("---LoadFile() => TrimZeroHeader() error, Not a valid MP3 file"));
        CloseFile();
        return kReaderInvalidStream;
    }
    if (!ParseStreamLayout()) {
        LogMessage(W("---LoadFile() => Not a valid MP3 file"));
        CloseFile();
        return kReaderInvalidStream;
    }
    return kReaderOk;
}

int CMP3Reader::ScanForDataStart(DWORD* offset) {
    BYTE chunk[kScanChunkBytes];
    DWORD scanned = 0;
    for (;;) {
        const int got = ReadData(chunk, 1, kScanChunkBytes);
        if (got < kShortestRead) {
            LogMessage(W("Read file error"));
            return 0;
        }
        for (int i = 0; i < got; ++i) {
            if (chunk[i] == 0xFF || chunk[i] == 'I') {
                *offset = scanned + i;
                return 1;
            }
        }
        scanned += got;
    }
}

int CMP3Reader::TrimZeroHeader() {
    DWORD offset = 0;
    if (!ScanForDataStart(&offset)) {
        return 0;
    }
    m_nlDataStart = offset;
    return SeekFile(static_cast<LONG>(offset), kSeekFromStart) == kReaderOk ? 1 : 0;
}

int CMP3Reader::FindFrameAfterTag(DWORD tagSize) {
    const DWORD afterTag = m_nlDataStart + tagSize + kTagHeaderBytes;
    SeekFile(static_cast<LONG>(afterTag), kSeekFromStart);
    DWORD offset = 0;
    if (!ScanForDataStart(&offset)) {
        return 0;
    }
    SeekFile(static_cast<LONG>(afterTag + offset), kSeekFromStart);
    return ReadFrameHeader();
}

int CMP3Reader::ParseStreamLayout() {
    BYTE probe[kProbeBytes];
    const auto readProbe = [this, &probe]() {
        // Bytes a short read leaves out stay 0, so they never pass a sync test.
        std::memset(probe, 0, sizeof probe);
        if (ReadData(probe, 1, kProbeBytes) >= kShortestRead) {
            return true;
        }
        LogMessage(W("Read file error"));
        return false;
    };
    if (!readProbe()) {
        return 0;
    }

    DWORD audioStart = m_nlDataStart;
    bool positioned = false;
    if (HasFrameSync(probe)) {
        // The audio starts at the data start.
    } else if (StartsWith(probe, "ID3", 3)) {
        const DWORD tagSize = ID3v2Size(probe);
        ReadID3v2Tag();
        if (SeekFile(static_cast<LONG>(m_nlDataStart + tagSize), kSeekFromStart) != kReaderOk ||
            !readProbe()) {
            return 0;
        }
        if (HasFrameSync(probe + kTagHeaderBytes)) {
            audioStart = m_nlDataStart + tagSize + kTagHeaderBytes;
        } else if (HasFrameSync(probe + kTagHeaderAndFooterBytes)) {
            audioStart = m_nlDataStart + tagSize + kTagHeaderAndFooterBytes;
        } else if (FindFrameAfterTag(tagSize)) {
            positioned = true;
        } else {
            LogMessage(W("Not a valid MP3."));
            return 0;
        }
    } else {
        LogMessage(W("Not a valid MP3."));
        return 0;
    }
    if (!positioned && SeekFile(static_cast<LONG>(audioStart), kSeekFromStart) != kReaderOk) {
        return 0;
    }
    const LONG begin = TellFile();
    if (begin < 0) {
        return 0;
    }
    m_nlBegin = static_cast<DWORD>(begin);

    if (SeekFile(-kID3v1Bytes, kSeekFromEnd) != kReaderOk) {
        LogMessage(W("Error!!! Move to last 128 bytes of file."));
        return 0;
    }
    BYTE id[kID3v1IdBytes];
    if (ReadData(id, 1, kID3v1IdBytes) != static_cast<int>(kID3v1IdBytes)) {
        LogMessage(W("Error!!! read ID3v1 TAG."));
        return 0;
    }
    const bool hasID3v1 = StartsWith(id, "TAG", kID3v1IdBytes);
    const int toEnd = hasID3v1 ? SeekFile(-static_cast<LONG>(kID3v1IdBytes), kSeekFromCurrent)
                               : SeekFile(0, kSeekFromEnd);
    if (toEnd != kReaderOk) {
        return 0;
    }
    const LONG end = TellFile();
    if (end < 0) {
        return 0;
    }
    m_nlEnd = static_cast<DWORD>(end);
    if (hasID3v1) {
        ReadID3v1Tag();
    }

    if (SeekFile(static_cast<LONG>(m_nlBegin), kSeekFromStart) != kReaderOk) {
        return 0;
    }
    if (!ReadFrameHeader()) {
        LogMessage(W("Not a valid MP3 File."));
        return 0;
    }
    if (m_nSampleRate == kFirstSampleRate44kHz) {
        m_b44kHz = 1;
    }
    if (!ComputeStreamInfo() || !AllocFramePosArray()) {
        return 0;
    }
    if (SeekFile(static_cast<LONG>(m_nlBegin), kSeekFromStart) != kReaderOk) {
        return 0;
    }
    // The averaging walked on: describe the first frame again.
    ReadFrameHeader();
    return 1;
}
