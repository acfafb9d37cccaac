// One tag text as a 0-terminated UTF-16 string, converted from an ID3 text encoding.
#pragma once

#include <windows.h>

class CID3String {
  public:
    CID3String();
    // From an ID3v2 text frame's body: its encoding byte, then the text.
    CID3String(const BYTE* frameBody, LONG size);
    virtual ~CID3String();

    CID3String(const CID3String&) = delete;
    CID3String& operator=(const CID3String&) = delete;

    // Converts size bytes of text in the ID3 encoding (0 to 3); 1 on success, 0 on failure.
    // Meant for a string that holds no text yet.
    LONG Assign(unsigned encoding, const BYTE* data, LONG size);
    // The text, or null when the string holds none.
    LPCWSTR GetText() const { return m_pText; }

  private:
    // Lets tests read the conversion's bookkeeping.
    friend struct ID3StringInternals;

    // The encoding a converter stores, also when its conversion fails.
    enum : LONG {
        kAnsi = 0,
        kUtf16Bom = 1,
        kUtf16BE = 2,
        kUtf8 = 3,
        kUtf16NoBom = 4,
    };

    LONG FromAnsi(const BYTE* data, LONG size);
    LONG FromUtf8(const BYTE* data, LONG size);
    LONG FromUtf16Bom(const BYTE* data, LONG size);
    LONG FromUtf16BE(const BYTE* data, LONG size);
    LONG FromUtf16NoBom(const BYTE* data, LONG size);

    LONG FromMultiByte(UINT codePage, DWORD flags, const BYTE* data, LONG size);
    LONG FromUnmarkedUtf16(const BYTE* data, LONG size);
    LONG CopyUnits(const BYTE* units, LONG count, bool littleEndian);
    bool AllocateUnits(LONG count);

    WCHAR* m_pText;
    LONG m_nLength;
    LONG m_nEncoding;
};
