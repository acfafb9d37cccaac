// Loading: where the audio begins (after junk and an ID3v2 tag) and ends
// (before an ID3v1 tag), and the first frame, without scanning the file.
#include <cstring>
#include <limits>

#include <widetext.h>

#include "file_layout.h"
#include "log_message.h"
#include "mp3_reader.h"

namespace {

// Opens an MP3 file and settles which byte range its audio fills and what its first frame is like.
// LoadFile runs the steps in a fixed order: TrimZeroHeader sets m_nlDataStart, FindAudioStart
// derives m_nlBegin from it, FindAudioEnd sets m_nlEnd, and DescribeFirstFrame works on that
// range. The steps hand over through these members and through the file position, which is why so
// many paths end in a seek. With m_bExactLayout set, stacked ID3v2 tags, trailing tags and
// free-format streams are dealt with as well.
constexpr DWORD kScanChunkBytes = 64;
// Read from the last ten bytes of an ID3v2 tag, 30 bytes cover those, a ten-byte footer and ten
// bytes of the frame behind it.
constexpr DWORD kProbeBytes = 30;
constexpr int kShortestRead = 4;
constexpr DWORD kID3v1IdBytes = 3;
// Where an ID3v2 header keeps the tag's size.
constexpr DWORD kTagSizeOffset = 6;
constexpr DWORD kTagFlagsOffset = 5;
constexpr BYTE kTagHasFooter = 0x10;

bool StartsWith(const BYTE* bytes, const char* id, DWORD length) {
    return std::memcmp(bytes, id, length) == 0;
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
    // From here on the file is open, so each failing path closes it; after a successful load it
    // stays open for the reader.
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

// Gives the offset of the first 0xFF (how a sync word begins) or 'I' (how "ID3" begins), counted
// from the file position at the call and not from the start of the file. A hit at index 6 of the
// second chunk gives 64 + 6 = 70. The position ends up behind the chunk, so callers seek before
// they read on.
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

// Last resort behind a tag: the first 0xFF or 'I' is the one candidate tried, and ReadFrameHeader
// decides whether it is a frame.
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

int CMP3Reader::ReadProbe(BYTE* probe) {
    // Bytes a short read leaves out stay 0, so they never pass a sync test.
    std::memset(probe, 0, kProbeBytes);
    if (ReadData(probe, 1, kProbeBytes) >= kShortestRead) {
        return 1;
    }
    LogMessage(W("Read file error"));
    return 0;
}

// The order matters: describing the stream needs both m_nlBegin and m_nlEnd, since AudioBytes is
// their difference. The first step to fail ends the chain.
int CMP3Reader::ParseStreamLayout() {
    return FindAudioStart() && FindAudioEnd() && DescribeFirstFrame() ? 1 : 0;
}

// SeekToFirstFrame reports its find through the file position alone, so any path that returns 1
// there has to leave the file at the frame.
int CMP3Reader::FindAudioStart() {
    if (!SeekToFirstFrame()) {
        return 0;
    }
    const LONG begin = TellFile();
    if (begin < 0) {
        return 0;
    }
    m_nlBegin = static_cast<DWORD>(begin);
    return 1;
}

int CMP3Reader::SeekToFirstFrame() {
    BYTE probe[kProbeBytes];
    if (!ReadProbe(probe)) {
        return 0;
    }
    if (!StartsWith(probe, "ID3", 3) &&
        !(HasFrameSync(probe) && NextHeaderConfirms(m_nlDataStart))) {
        // Junk, a false sync word or a lone frame: the first confirmed frame,
        // or a tag, within the window. Without either, the first byte decides.
        DWORD found = 0;
        const SearchResult search = SearchFirstFrame(m_nlDataStart, kID3v2Stops, &found);
        if (search == kFrameFound) {
            m_nlDataStart = found;
            return SeekFile(static_cast<LONG>(found), kSeekFromStart) == kReaderOk ? 1 : 0;
        }
        if (search == kTagFound) {
            m_nlDataStart = found;
            // The probe still holds the bytes from the old data start; it is filled again so that
            // the checks below see the tag's header.
            if (SeekFile(static_cast<LONG>(found), kSeekFromStart) != kReaderOk ||
                !ReadProbe(probe)) {
                return 0;
            }
        }
    }
    // Also reached with an unconfirmed sync word when the search found nothing, which lets a file
    // with a single frame load.
    if (HasFrameSync(probe)) {
        return SeekFile(static_cast<LONG>(m_nlDataStart), kSeekFromStart) == kReaderOk ? 1 : 0;
    }
    if (!StartsWith(probe, "ID3", 3)) {
        LogMessage(W("Not a valid MP3."));
        return 0;
    }
    return SeekPastID3v2Tag(probe);
}

int CMP3Reader::SeekPastID3v2Tag(BYTE* probe) {
    // Taken before the probe is overwritten below. A syncsafe size has 7 bits a byte and leaves
    // out the tag's own header: 00 00 02 01 means 2 * 128 + 1 = 257.
    DWORD tagSize = Syncsafe(probe + kTagSizeOffset);
    ReadID3v2Tag();
    if (m_bExactLayout) {
        tagSize = ReadStackedTags(tagSize);
    }
    // The seek leaves out the ten header bytes, so the probe starts inside the tag. With the data
    // start at 0 and a size of 257 it begins at byte 257, and probe[10] is byte 267, the first one
    // behind the tag.
    if (SeekFile(static_cast<LONG>(m_nlDataStart + tagSize), kSeekFromStart) != kReaderOk ||
        !ReadProbe(probe)) {
        return 0;
    }
    // The frame follows the tag's header, or its footer; else the search
    // passes junk and false sync words (and a second tag, as bytes).
    constexpr DWORD kBehindTag[] = {kTagHeaderBytes, 2 * kTagHeaderBytes};
    for (const DWORD behind : kBehindTag) {
        const DWORD audioStart = m_nlDataStart + tagSize + behind;
        if (HasFrameSync(probe + behind) && NextHeaderConfirms(audioStart)) {
            return SeekFile(static_cast<LONG>(audioStart), kSeekFromStart) == kReaderOk ? 1 : 0;
        }
    }
    DWORD found = 0;
    const DWORD afterTag = m_nlDataStart + tagSize + kTagHeaderBytes;
    if (SearchFirstFrame(afterTag, kNoTagStops, &found) == kFrameFound) {
        return SeekFile(static_cast<LONG>(found), kSeekFromStart) == kReaderOk ? 1 : 0;
    }
    // Nothing confirmed: the first sync word behind the tag, as it comes.
    for (const DWORD behind : kBehindTag) {
        if (HasFrameSync(probe + behind)) {
            const DWORD audioStart = m_nlDataStart + tagSize + behind;
            return SeekFile(static_cast<LONG>(audioStart), kSeekFromStart) == kReaderOk ? 1 : 0;
        }
    }
    if (FindFrameAfterTag(tagSize)) {
        return 1;
    }
    LogMessage(W("Not a valid MP3."));
    return 0;
}

// Follows ID3v2 tags that stand directly behind each other and returns one size spanning them all,
// to be used like a single tag's size. Tags of sizes 100 and 50 from byte 0: the second starts at
// 110, the result is 110 + 50 = 160, and adding the header gives the end, 170. A footer of the
// last tag is not counted; the caller looks behind one itself.
DWORD CMP3Reader::ReadStackedTags(DWORD tagSize) {
    DWORD tagStart = m_nlDataStart;
    DWORD lastSize = tagSize;
    BYTE header[kTagHeaderBytes];
    for (;;) {
        if (SeekFile(static_cast<LONG>(tagStart), kSeekFromStart) != kReaderOk ||
            ReadData(header, 1, kTagHeaderBytes) != static_cast<int>(kTagHeaderBytes)) {
            break;
        }
        // Summed in 64 bits so that a huge size cannot wrap round; the limit below keeps the cast
        // to LONG exact. Each step adds at least a header, so the loop moves forward until it
        // ends.
        const ULONGLONG next = ULONGLONG{tagStart} + kTagHeaderBytes + lastSize +
                               ((header[kTagFlagsOffset] & kTagHasFooter) ? kTagHeaderBytes : 0);
        if (next > static_cast<ULONGLONG>(std::numeric_limits<LONG>::max()) ||
            SeekFile(static_cast<LONG>(next), kSeekFromStart) != kReaderOk ||
            ReadData(header, 1, kTagHeaderBytes) != static_cast<int>(kTagHeaderBytes) ||
            !StartsWith(header, "ID3", 3)) {
            break;
        }
        tagStart = static_cast<DWORD>(next);
        lastSize = Syncsafe(header + kTagSizeOffset);
        ReadID3v2TagAt(tagStart, true);
    }
    // The size that reaches from the data start to the end of the last tag.
    return tagStart - m_nlDataStart + lastSize;
}

int CMP3Reader::LocateAudioEnd(DWORD* end, bool* hasID3v1, bool logFailures) {
    if (SeekFile(-kID3v1Bytes, kSeekFromEnd) != kReaderOk) {
        if (logFailures) {
            LogMessage(W("Error!!! Move to last 128 bytes of file."));
        }
        return 0;
    }
    BYTE id[kID3v1IdBytes];
    if (ReadData(id, 1, kID3v1IdBytes) != static_cast<int>(kID3v1IdBytes)) {
        if (logFailures) {
            LogMessage(W("Error!!! read ID3v1 TAG."));
        }
        return 0;
    }
    *hasID3v1 = StartsWith(id, "TAG", kID3v1IdBytes);
    // Reading the three id bytes moved the position on, so three bytes back is the tag's start. In
    // a file of 10000 bytes the id is read from 9872 to 9875 and the audio ends at 9872; without a
    // tag it ends at 10000.
    const int toEnd = *hasID3v1 ? SeekFile(-static_cast<LONG>(kID3v1IdBytes), kSeekFromCurrent)
                                : SeekFile(0, kSeekFromEnd);
    if (toEnd != kReaderOk) {
        return 0;
    }
    const LONG position = TellFile();
    if (position < 0) {
        return 0;
    }
    *end = static_cast<DWORD>(position);
    return 1;
}

int CMP3Reader::FindAudioEnd() {
    bool hasID3v1 = false;
    if (!LocateAudioEnd(&m_nlEnd, &hasID3v1, true)) {
        return 0;
    }
    if (hasID3v1) {
        ReadID3v1Tag();
    }
    return m_bExactLayout ? LeaveOutTrailingTags() : 1;
}

int CMP3Reader::DescribeFirstFrame() {
    if (SeekFile(static_cast<LONG>(m_nlBegin), kSeekFromStart) != kReaderOk) {
        return 0;
    }
    if (m_bExactLayout && !MeasureFreeFormat()) {
        return 0;
    }
    if (!ReadFrameHeader()) {
        LogMessage(W("Not a valid MP3 File."));
        return 0;
    }
    if (m_nSampleRate == kSampleRate44100) {
        m_b44kHz = 1;
    }
    // ComputeStreamInfo has to come first, because the frame count it stores sizes the frame
    // position array.
    const int described =
        m_bExactLayout ? DescribeExactStream() : ComputeStreamInfo() && AllocFramePosArray();
    if (!described) {
        return 0;
    }
    if (SeekFile(static_cast<LONG>(m_nlBegin), kSeekFromStart) != kReaderOk) {
        return 0;
    }
    // The averaging walked on: describe the first frame again.
    ReadFrameHeader();
    return 1;
}
