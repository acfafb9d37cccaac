// One tag text as a 0-terminated UTF-16 string, converted from an ID3 text encoding.
#pragma once

#include <windows.h>

class CID3String {
public:
    CID3String();
    CID3String(const BYTE* frameBody, LONG size);
    virtual ~CID3String();

    CID3String(const CID3String&) = delete;
    CID3String& operator=(const CID3String&) = delete;

    LONG Assign(unsigned encoding, const BYTE* data, LONG size);
    LPCWSTR GetText() const { return m_pText; }

private:
    WCHAR* m_pText;
    LONG m_nLength;
    LONG m_nEncoding;
};
