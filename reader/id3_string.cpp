/*
 * Converts the encoded bytes of one ID3 text into a 0-terminated UTF-16 string on the COM task
 * heap, owned by the object. Assign picks a converter by encoding number; the converter notes its
 * encoding, then hands over to FromMultiByte for code-page text or to CopyUnits for UTF-16. Both
 * take their buffer from AllocateUnits, which releases any earlier text. Failure is reported as 0.
 */
#include "id3_string.h"

#include <cstring>

#include <objbase.h>
#include <widetext.h>

#include "log_message.h"

CID3String::CID3String() : m_pText(nullptr), m_nLength(0), m_nEncoding(kAnsi) {}

CID3String::CID3String(const BYTE* frameBody, LONG size) : CID3String() {
    if (!frameBody || size <= 0) {
        LogMessage(W("Input NULL string"));
        return;
    }
    // A body holding only the encoding byte arrives here as size 0, which Assign accepts, so the
    // text stays null.
    if (!Assign(frameBody[0], frameBody + 1, size - 1)) {
        LogMessage(W("Init CID3String Fail!"));
    }
}

CID3String::~CID3String() {
    if (m_pText) {
        CoTaskMemFree(m_pText);
        m_pText = nullptr;
    }
}

LONG CID3String::Assign(unsigned encoding, const BYTE* data, LONG size) {
    // Missing text counts as success and leaves the object as it was.
    if (!data || size <= 0) {
        LogMessage(W("Input NULL string"));
        return 1;
    }
    LONG converted = 0;
    switch (encoding) {
        case 0:
            converted = FromAnsi(data, size);
            break;
        case 1: {
            // Without a mark the first two bytes are already text and must not be skipped.
            const bool marked = size >= 2 && ((data[0] == 0xFF && data[1] == 0xFE) ||
                                              (data[0] == 0xFE && data[1] == 0xFF));
            converted = marked ? FromUtf16Bom(data, size) : FromUtf16NoBom(data, size);
            break;
        }
        case 2:
            converted = FromUtf16BE(data, size);
            break;
        case 3:
            converted = FromUtf8(data, size);
            break;
        default:
            // No converter has run, so earlier text survives an unknown encoding.
            return 0;
    }
    if (!converted) {
        LogMessage(W("Init Assign Fail!"));
        return 0;
    }
    return 1;
}

LONG CID3String::FromAnsi(const BYTE* data, LONG size) {
    m_nEncoding = kAnsi;
    return FromMultiByte(CP_ACP, MB_PRECOMPOSED, data, size);
}

LONG CID3String::FromUtf8(const BYTE* data, LONG size) {
    m_nEncoding = kUtf8;
    // MultiByteToWideChar rejects MB_PRECOMPOSED for CP_UTF8, hence no flags.
    return FromMultiByte(CP_UTF8, 0, data, size);
}

LONG CID3String::FromUtf16Bom(const BYTE* data, LONG size) {
    m_nEncoding = kUtf16Bom;
    if (size < 2 || size % 2 != 0) {
        LogMessage(W("String is less than 2 bytes or ODD number bytes"));
        return 0;
    }
    const bool littleEndian = data[0] == 0xFF;
    // The mark is not stored: FF FE 41 00 has size 4, so one unit, 0x0041, is copied. A mark alone
    // succeeds with an empty string.
    return CopyUnits(data + 2, (size - 2) / 2, littleEndian);
}

LONG CID3String::FromUtf16BE(const BYTE* data, LONG size) {
    m_nEncoding = kUtf16BE;
    return FromUnmarkedUtf16(data, size);
}

LONG CID3String::FromUtf16NoBom(const BYTE* data, LONG size) {
    m_nEncoding = kUtf16NoBom;
    return FromUnmarkedUtf16(data, size);
}

// UTF-16 without a byte-order mark is taken as big-endian, whatever its encoding byte.
LONG CID3String::FromUnmarkedUtf16(const BYTE* data, LONG size) {
    if (size % 2 != 0) {
        LogMessage(W("ODD number bytes"));
        return 0;
    }
    return CopyUnits(data, size / 2, false);
}

// The whole byte range is converted, NULs included, so the count may exceed the
// length of the 0-terminated text.
LONG CID3String::FromMultiByte(UINT codePage, DWORD flags, const BYTE* data, LONG size) {
    const LPCSTR bytes = reinterpret_cast<LPCSTR>(data);
    // This call only measures. At 0 units AllocateUnits still makes room for the terminator, so
    // the failure below leaves an empty string, not null.
    const int units = MultiByteToWideChar(codePage, flags, bytes, size, nullptr, 0);
    if (!AllocateUnits(units)) {
        return 0;
    }
    // An output size of 0 would ask for the size again instead of converting.
    m_nLength = units > 0 ? MultiByteToWideChar(codePage, flags, bytes, size, m_pText, units) : 0;
    if (m_nLength == 0) {
        LogMessage(W("String conversion Fail!"));
        return 0;
    }
    return 1;
}

// Copies up to count units, stopping at the first 0 unit: text behind a
// terminator inside the frame is not part of this string.
LONG CID3String::CopyUnits(const BYTE* units, LONG count, bool littleEndian) {
    if (!AllocateUnits(count)) {
        return 0;
    }
    LONG i = 0;
    for (; i < count; ++i) {
        const BYTE first = units[2 * i];
        const BYTE second = units[2 * i + 1];
        const WCHAR unit = littleEndian ? static_cast<WCHAR>(first | (second << 8))
                                        : static_cast<WCHAR>((first << 8) | second);
        if (unit == 0) {
            break;
        }
        m_pText[i] = unit;
    }
    m_pText[i] = 0;
    m_nLength = i;
    return 1;
}

// Room for count units and the terminator, zero-filled.
bool CID3String::AllocateUnits(LONG count) {
    // Freed and overwritten before the check, so a failed allocation leaves null, not a dangling
    // pointer.
    CoTaskMemFree(m_pText);
    const SIZE_T bytes = (static_cast<SIZE_T>(count) + 1) * sizeof(WCHAR);
    m_pText = static_cast<WCHAR*>(CoTaskMemAlloc(bytes));
    if (!m_pText) {
        LogMessage(W("Memory not enough!"));
        return false;
    }
    // FromMultiByte relies on this fill: given an explicit size, MultiByteToWideChar adds no
    // terminator of its own.
    std::memset(m_pText, 0, bytes);
    return true;
}
