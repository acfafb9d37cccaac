// GUIDs: the 128-bit identifiers of classes and interfaces. DEFINE_GUID
// declares a GUID; in a source that defines INITGUID first (or includes
// <initguid.h> before the headers whose GUIDs it defines) it defines it too.
#ifndef TAVIK_GUIDDEF_H
#define TAVIK_GUIDDEF_H

#include <cstring>

#include "pal/win_types.h"

typedef struct _GUID {
    DWORD Data1;
    WORD Data2;
    WORD Data3;
    BYTE Data4[8];
} GUID;
static_assert(sizeof(GUID) == 16, "a GUID is 16 bytes");

typedef GUID IID;
typedef GUID CLSID;
typedef GUID* LPGUID;
typedef IID* LPIID;
typedef CLSID* LPCLSID;

#define REFGUID const GUID&
#define REFIID const IID&
#define REFCLSID const CLSID&

inline int IsEqualGUID(REFGUID a, REFGUID b) {
    return std::memcmp(&a, &b, sizeof(GUID)) == 0;
}
#define IsEqualIID(a, b) IsEqualGUID(a, b)
#define IsEqualCLSID(a, b) IsEqualGUID(a, b)

inline bool operator==(REFGUID a, REFGUID b) {
    return IsEqualGUID(a, b) != 0;
}
inline bool operator!=(REFGUID a, REFGUID b) {
    return !(a == b);
}

// Several sources may define the same GUID; the linker keeps one (selectany
// on Windows, a weak symbol here). GUIDs are visible outside their module.
#define DECLSPEC_SELECTANY __attribute__((weak))
#define TAVIK_GUID_LINKAGE EXTERN_C __attribute__((visibility("default")))

#endif  // TAVIK_GUIDDEF_H

// Outside the guard: <initguid.h> includes this header again to switch
// DEFINE_GUID from declaring to defining.
#undef DEFINE_GUID
#ifdef INITGUID
#define DEFINE_GUID(name, l, w1, w2, b1, b2, b3, b4, b5, b6, b7, b8) \
    TAVIK_GUID_LINKAGE DECLSPEC_SELECTANY const GUID name = {        \
        l, w1, w2, {b1, b2, b3, b4, b5, b6, b7, b8}}
#else
#define DEFINE_GUID(name, l, w1, w2, b1, b2, b3, b4, b5, b6, b7, b8) \
    TAVIK_GUID_LINKAGE const GUID name
#endif

#ifndef TAVIK_GUID_NULL_DECLARED
#define TAVIK_GUID_NULL_DECLARED
DEFINE_GUID(GUID_NULL, 0x00000000, 0x0000, 0x0000, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00);
#define IID_NULL GUID_NULL
#define CLSID_NULL GUID_NULL
#endif
