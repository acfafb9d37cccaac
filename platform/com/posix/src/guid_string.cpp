// GUIDs in their registry form: "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".
#include <cstring>

#include <objbase.h>

namespace {

constexpr int kGuidChars = 38;  // without the terminator

// Where each of the 16 bytes, in GUID order with Data1..Data3 read as big-endian
// numbers, appears in the text (two hex digits each).
constexpr int kBytePos[16] = {1, 3, 5, 7, 10, 12, 15, 17, 20, 22, 25, 27, 29, 31, 33, 35};
constexpr int kHyphenPos[4] = {9, 14, 19, 24};

void ToBytes(REFGUID guid, BYTE bytes[16]) {
    // Shifting takes the most significant byte first whatever the host's byte order: 0x12345678
    // becomes 12 34 56 78, the order in which the digits are written.
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<BYTE>(guid.Data1 >> (24 - 8 * i));
    bytes[4] = static_cast<BYTE>(guid.Data2 >> 8);
    bytes[5] = static_cast<BYTE>(guid.Data2);
    bytes[6] = static_cast<BYTE>(guid.Data3 >> 8);
    bytes[7] = static_cast<BYTE>(guid.Data3);
    // Data4 is a byte array already in text order, so it is copied as it is.
    std::memcpy(bytes + 8, guid.Data4, 8);
}

GUID FromBytes(const BYTE bytes[16]) {
    GUID guid;
    // The casts come before the shifts because a BYTE would be promoted to int, where a top byte
    // of 0x80 or more does not fit after shifting by 24.
    guid.Data1 = static_cast<DWORD>(bytes[0]) << 24 | static_cast<DWORD>(bytes[1]) << 16 |
                 static_cast<DWORD>(bytes[2]) << 8 | bytes[3];
    guid.Data2 = static_cast<WORD>(bytes[4] << 8 | bytes[5]);
    guid.Data3 = static_cast<WORD>(bytes[6] << 8 | bytes[7]);
    std::memcpy(guid.Data4, bytes + 8, 8);
    return guid;
}

// Writes all 39 units, terminator included, so the caller's buffer must be at least that long.
void Format(REFGUID guid, OLECHAR text[kGuidChars + 1]) {
    static const char kDigits[] = "0123456789ABCDEF";
    BYTE bytes[16];
    ToBytes(guid, bytes);
    text[0] = u'{';
    for (int pos : kHyphenPos) text[pos] = u'-';
    // Byte 4, the high half of Data2, goes to positions 10 and 11: 0xAB puts 'A' at 10 and 'B' at
    // 11.
    for (int i = 0; i < 16; ++i) {
        text[kBytePos[i]] = static_cast<OLECHAR>(kDigits[bytes[i] >> 4]);
        text[kBytePos[i] + 1] = static_cast<OLECHAR>(kDigits[bytes[i] & 0xF]);
    }
    text[kGuidChars - 1] = u'}';
    text[kGuidChars] = 0;
}

int HexValue(OLECHAR c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    return -1;
}

// Accepts exactly the registry form, hex digits in either case.
bool Parse(LPCOLESTR text, GUID* guid) {
    // Looking for an early terminator first keeps the fixed-position reads below inside the
    // string. Only after 38 nonzero characters is text[38] known to be readable.
    for (int i = 0; i < kGuidChars; ++i) {
        if (text[i] == 0) return false;
    }
    if (text[0] != u'{' || text[kGuidChars - 1] != u'}' || text[kGuidChars] != 0) return false;
    for (int pos : kHyphenPos) {
        if (text[pos] != u'-') return false;
    }
    // The bytes are gathered locally and stored in *guid after the last digit has passed, so
    // malformed text leaves the caller's GUID unchanged.
    BYTE bytes[16];
    for (int i = 0; i < 16; ++i) {
        const int high = HexValue(text[kBytePos[i]]);
        const int low = HexValue(text[kBytePos[i] + 1]);
        if (high < 0 || low < 0) return false;
        bytes[i] = static_cast<BYTE>(high << 4 | low);
    }
    *guid = FromBytes(bytes);
    return true;
}

// The text is task memory that passes to the caller, who frees it with CoTaskMemFree. When
// allocation fails, *text is null.
HRESULT StringFromGuid(REFGUID guid, LPOLESTR* text) {
    if (text == nullptr) return E_INVALIDARG;
    *text = static_cast<LPOLESTR>(CoTaskMemAlloc((kGuidChars + 1) * sizeof(OLECHAR)));
    if (*text == nullptr) return E_OUTOFMEMORY;
    Format(guid, *text);
    return S_OK;
}

// A null string stands for GUID_NULL. ProgIDs are not looked up.
HRESULT GuidFromString(LPCOLESTR text, GUID* guid, HRESULT malformed) {
    if (guid == nullptr) return E_INVALIDARG;
    if (text == nullptr) {
        *guid = GUID_NULL;
        return S_OK;
    }
    return Parse(text, guid) ? S_OK : malformed;
}

}  // namespace

WINOLEAPI_(int) StringFromGUID2(REFGUID rguid, LPOLESTR lpsz, int cchMax) {
    // cchMax counts the terminator, so 39 is the smallest size accepted. A shorter buffer is not
    // written to, and the result is 0.
    if (lpsz == nullptr || cchMax < kGuidChars + 1) return 0;
    Format(rguid, lpsz);
    return kGuidChars + 1;
}

WINOLEAPI StringFromCLSID(REFCLSID rclsid, LPOLESTR* lplpsz) {
    return StringFromGuid(rclsid, lplpsz);
}

WINOLEAPI StringFromIID(REFIID rclsid, LPOLESTR* lplpsz) {
    return StringFromGuid(rclsid, lplpsz);
}

// Malformed text gives CO_E_CLASSSTRING here, which callers can tell from the E_INVALIDARG of a
// null pclsid; IIDFromString uses E_INVALIDARG for both.
WINOLEAPI CLSIDFromString(LPCOLESTR lpsz, LPCLSID pclsid) {
    return GuidFromString(lpsz, pclsid, CO_E_CLASSSTRING);
}

WINOLEAPI IIDFromString(LPCOLESTR lpsz, LPIID lpiid) {
    return GuidFromString(lpsz, lpiid, E_INVALIDARG);
}
