// Automation types (oleaut32): BSTR, VARIANT, the IDispatch interface and the
// records its methods take.
#pragma once

#include <cstddef>

#include <unknwn.h>

// The length in bytes lies just before the first character, so a plain OLECHAR string is no BSTR
// although the compiler accepts it.
typedef OLECHAR* BSTR;
typedef BSTR* LPBSTR;
typedef unsigned short VARTYPE;
typedef short VARIANT_BOOL;
typedef LONG SCODE;
typedef double DATE;
typedef LONG DISPID;
typedef DWORD LCID;

// All bits are set, so a comparison with 1 fails; compare with VARIANT_FALSE instead.
#define VARIANT_TRUE (static_cast<VARIANT_BOOL>(-1))
#define VARIANT_FALSE (static_cast<VARIANT_BOOL>(0))

enum VARENUM {
    VT_EMPTY = 0,
    VT_NULL = 1,
    VT_I2 = 2,
    VT_I4 = 3,
    VT_R4 = 4,
    VT_R8 = 5,
    VT_DATE = 7,
    VT_BSTR = 8,
    VT_DISPATCH = 9,
    VT_ERROR = 10,
    VT_BOOL = 11,
    VT_UNKNOWN = 13,
    VT_I1 = 16,
    VT_UI1 = 17,
    VT_UI2 = 18,
    VT_UI4 = 19,
    VT_I8 = 20,
    VT_UI8 = 21,
    VT_INT = 22,
    VT_UINT = 23,
    // A flag added to a type: VT_I4 | VT_BYREF is 0x4003, and the value is then the pointer plVal
    // rather than lVal.
    VT_BYREF = 0x4000,
};

#define DISPID_UNKNOWN (-1)
// Bits that may be combined: a call that could be a method or a property read passes 0x3.
#define DISPATCH_METHOD 0x1
#define DISPATCH_PROPERTYGET 0x2
#define DISPATCH_PROPERTYPUT 0x4
#define DISPATCH_PROPERTYPUTREF 0x8

struct IDispatch;
struct ITypeInfo;
struct IRecordInfo;

// The record half of a VARIANT; it makes the value part two pointers wide.
struct tagBRECORD {
    PVOID pvRecord;
    IRecordInfo* pRecInfo;
};

// The Windows layout: the type, three reserved words, then the value. The
// DECIMAL overlay of the whole record is left out.
typedef struct tagVARIANT {
    VARTYPE vt;
    WORD wReserved1;
    WORD wReserved2;
    WORD wReserved3;
    union {
        TAVIK_ALIGN64 LONGLONG llVal;
        LONG lVal;
        BYTE bVal;
        SHORT iVal;
        FLOAT fltVal;
        DOUBLE dblVal;
        VARIANT_BOOL boolVal;
        SCODE scode;
        DATE date;
        BSTR bstrVal;
        IUnknown* punkVal;
        IDispatch* pdispVal;
        CHAR cVal;
        USHORT uiVal;
        ULONG ulVal;
        ULONGLONG ullVal;
        INT intVal;
        UINT uintVal;
        LONG* plVal;
        BSTR* pbstrVal;
        PVOID byref;
        tagBRECORD brecVal;
    };
} VARIANT, VARIANTARG, *LPVARIANT, *LPVARIANTARG;
// With 8-byte pointers brecVal makes the union 16 bytes and the whole 24; with 4-byte pointers it
// is 8 and 16.
static_assert(offsetof(VARIANT, lVal) == 8 && sizeof(VARIANT) == 8 + 2 * sizeof(void*),
              "VARIANT has the Windows layout");

// The accessors do not look at vt, so whoever sets a value must set the matching type too.
#define V_VT(X) ((X)->vt)
#define V_I4(X) ((X)->lVal)
#define V_BSTR(X) ((X)->bstrVal)
#define V_BOOL(X) ((X)->boolVal)
#define V_UNKNOWN(X) ((X)->punkVal)
#define V_DISPATCH(X) ((X)->pdispVal)

typedef struct tagDISPPARAMS {
    // Arguments stand in reverse: for f(a, b, c), rgvarg[0] is c and rgvarg[2] is a. Named ones
    // come first and are included in cArgs.
    VARIANTARG* rgvarg;
    DISPID* rgdispidNamedArgs;
    UINT cArgs;
    UINT cNamedArgs;
} DISPPARAMS;

typedef struct tagEXCEPINFO {
    WORD wCode;
    WORD wReserved;
    BSTR bstrSource;
    BSTR bstrDescription;
    BSTR bstrHelpFile;
    DWORD dwHelpContext;
    PVOID pvReserved;
    // When not null, the caller runs it to fill in the strings before reading them.
    HRESULT(STDMETHODCALLTYPE* pfnDeferredFillIn)(struct tagEXCEPINFO*);
    SCODE scode;
} EXCEPINFO, *LPEXCEPINFO;

DEFINE_GUID(IID_IDispatch, 0x00020400, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
            0x46);

// The order of the methods fixes the vtable, so moving or inserting one breaks callers and objects
// already built.
struct IDispatch : public IUnknown {
    STDMETHOD(GetTypeInfoCount)(UINT* pctinfo) PURE;
    STDMETHOD(GetTypeInfo)(UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo) PURE;
    // The first name is the member, the others its parameters; each id goes to the same index in
    // rgDispId.
    STDMETHOD(GetIDsOfNames)
    (REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid, DISPID* rgDispId) PURE;
    STDMETHOD(Invoke)
    (DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags, DISPPARAMS* pDispParams,
     VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr) PURE;
};
typedef IDispatch* LPDISPATCH;
