// The reader's own view of the file's layout: the sizes of the tags around
// the audio and the byte orders their numbers are stored in.
#pragma once

#include <windows.h>

// An ID3v2 tag's header, and its footer when it has one.
constexpr DWORD kTagHeaderBytes = 10;
// An ID3v1 tag: the file's last 128 bytes, starting with "TAG".
constexpr LONG kID3v1Bytes = 128;

constexpr ULONGLONG kMsPerSecond = 1000;

// `count` bytes, most significant first.
inline DWORD BigEndian(const BYTE* bytes, int count) {
    DWORD value = 0;
    for (int i = 0; i < count; ++i) {
        value = (value << 8) | bytes[i];
    }
    return value;
}

// Four 7-bit groups, most significant first, each byte taken whole.
inline DWORD Syncsafe(const BYTE* bytes) {
    return ((bytes[0] * 128u + bytes[1]) * 128u + bytes[2]) * 128u + bytes[3];
}
