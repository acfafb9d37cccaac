// Automation functions (oleaut32): BSTRs and VARIANTs.
#pragma once

#include <oaidl.h>
#include <objbase.h>

#define WINOLEAUTAPI EXTERN_C __attribute__((visibility("default"))) HRESULT STDAPICALLTYPE
#define WINOLEAUTAPI_(type) EXTERN_C __attribute__((visibility("default"))) type STDAPICALLTYPE

// A BSTR points at its characters; the 32-bit byte length (terminator not
// counted) sits just before them and a 0 unit just after. Characters may
// include 0 units. The block is task memory.
WINOLEAUTAPI_(BSTR) SysAllocString(const OLECHAR* psz);
WINOLEAUTAPI_(BSTR) SysAllocStringLen(const OLECHAR* strIn, UINT ui);
WINOLEAUTAPI_(void) SysFreeString(BSTR bstrString);
WINOLEAUTAPI_(UINT) SysStringLen(BSTR pbstr);
WINOLEAUTAPI_(UINT) SysStringByteLen(BSTR bstr);

WINOLEAUTAPI_(void) VariantInit(VARIANTARG* pvarg);
// Frees what the VARIANT owns (a BSTR, a reference) and leaves it VT_EMPTY.
WINOLEAUTAPI VariantClear(VARIANTARG* pvarg);
