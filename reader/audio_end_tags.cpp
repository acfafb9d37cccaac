// The tags that taggers append behind the audio, ahead of an ID3v1 tag:
// APEv2, Lyrics3v2 and an ID3v2.4 tag with its footer. With the exact layout
// the audio ends before them, in whatever order they stand.
#include <cstring>

#include "file_layout.h"
#include "mp3_reader.h"

namespace {

// APEv2: a 32-byte footer, "APETAGEX", version, the size of the items and
// the footer (little-endian), the item count and the flags, whose top bit
// says that a 32-byte header stands in front of the items.
constexpr DWORD kApeFooterBytes = 32;
constexpr DWORD kApeSizeOffset = 12;
constexpr DWORD kApeFlagsOffset = 20;
constexpr DWORD kApeHasHeader = 0x80000000;

// Lyrics3v2: "LYRICSBEGIN", the fields, then the size of all that in six
// decimal digits and "LYRICS200".
constexpr DWORD kLyricsSizeDigits = 6;
constexpr DWORD kLyricsEndBytes = 9;
constexpr DWORD kLyricsBeginBytes = 11;

// An ID3v2.4 tag's footer: "3DI", the version, flags and the syncsafe size
// of the tag's body; header and footer add 10 bytes each.
constexpr DWORD kID3FooterVersion = 4;

DWORD LittleEndian(const BYTE* bytes) {
    return bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (static_cast<DWORD>(bytes[3]) << 24);
}

bool ReadAt(CMP3Reader& reader, DWORD position, BYTE* buffer, DWORD count) {
    return reader.SeekFile(static_cast<LONG>(position), kSeekFromStart) == kReaderOk &&
           reader.ReadData(buffer, 1, count) == static_cast<int>(count);
}

bool StartsWith(const BYTE* bytes, const char* id) {
    return std::memcmp(bytes, id, std::strlen(id)) == 0;
}

// The digits of a Lyrics3v2 size, or nothing.
bool LyricsSize(const BYTE* digits, DWORD* size) {
    *size = 0;
    for (DWORD i = 0; i < kLyricsSizeDigits; ++i) {
        if (digits[i] < '0' || digits[i] > '9') {
            return false;
        }
        *size = *size * 10 + (digits[i] - '0');
    }
    return true;
}

}  // namespace

int CMP3Reader::LeaveOutTrailingTags() {
    BYTE tail[kApeFooterBytes];
    BYTE start[kLyricsBeginBytes];
    for (;;) {
        const DWORD audio = AudioBytes();
        if (audio < kApeFooterBytes) {
            return 1;
        }
        if (!ReadAt(*this, m_nlEnd - kApeFooterBytes, tail, kApeFooterBytes)) {
            return 0;
        }
        // The block that ends the audio, and the signature its first bytes carry.
        ULONGLONG block = 0;
        const char* opening = nullptr;
        const BYTE* const id3Footer = tail + kApeFooterBytes - kTagHeaderBytes;
        const BYTE* const lyricsEnd = tail + kApeFooterBytes - kLyricsEndBytes;
        DWORD lyricsSize = 0;
        if (StartsWith(tail, "APETAGEX")) {
            const DWORD flags = LittleEndian(tail + kApeFlagsOffset);
            block = ULONGLONG{LittleEndian(tail + kApeSizeOffset)} +
                    ((flags & kApeHasHeader) ? kApeFooterBytes : 0);
            opening = (flags & kApeHasHeader) ? "APETAGEX" : nullptr;
            if (block < kApeFooterBytes) {
                return 1;
            }
        } else if (StartsWith(lyricsEnd, "LYRICS200") &&
                   LyricsSize(lyricsEnd - kLyricsSizeDigits, &lyricsSize)) {
            block = ULONGLONG{lyricsSize} + kLyricsSizeDigits + kLyricsEndBytes;
            opening = "LYRICSBEGIN";
        } else if (StartsWith(id3Footer, "3DI") && id3Footer[3] == kID3FooterVersion) {
            block = ULONGLONG{Syncsafe(id3Footer + 6)} + 2 * kTagHeaderBytes;
            opening = "ID3";
        } else {
            return 1;
        }
        if (block > audio) {
            return 1;
        }
        const DWORD blockStart = m_nlEnd - static_cast<DWORD>(block);
        if (opening) {
            if (!ReadAt(*this, blockStart, start, static_cast<DWORD>(std::strlen(opening)))) {
                return 0;
            }
            if (!StartsWith(start, opening)) {
                return 1;
            }
        }
        m_nlEnd = blockStart;
    }
}
