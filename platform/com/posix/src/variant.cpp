// VARIANTs: clearing frees what the value owns.
#include <oleauto.h>

namespace {

// The value types whose VARIANTs own nothing.
bool IsPlainValue(VARTYPE type) {
    switch (type) {
        case VT_EMPTY:
        case VT_NULL:
        case VT_I2:
        case VT_I4:
        case VT_R4:
        case VT_R8:
        case VT_DATE:
        case VT_ERROR:
        case VT_BOOL:
        case VT_I1:
        case VT_UI1:
        case VT_UI2:
        case VT_UI4:
        case VT_I8:
        case VT_UI8:
        case VT_INT:
        case VT_UINT:
            return true;
        // Types not listed, including ones with VT_ARRAY set, are not plain, so VariantClear
        // refuses them unless IsOwnedValue accepts them.
        default:
            return false;
    }
}

bool IsOwnedValue(VARTYPE type) {
    return type == VT_BSTR || type == VT_UNKNOWN || type == VT_DISPATCH;
}

}  // namespace

WINOLEAUTAPI_(void) VariantInit(VARIANTARG* pvarg) {
    // The value itself is not touched; with VT_EMPTY nothing reads it.
    pvarg->vt = VT_EMPTY;
    pvarg->wReserved1 = pvarg->wReserved2 = pvarg->wReserved3 = 0;
}

WINOLEAUTAPI VariantClear(VARIANTARG* pvarg) {
    if (pvarg == nullptr) return E_INVALIDARG;
    const VARTYPE type = pvarg->vt;
    // Removing VT_BYREF only serves the type check. VT_BYREF | VT_BSTR passes as VT_BSTR, but the
    // branches below compare the full type, so the string it refers to is not freed. A refused
    // VARIANT keeps its contents.
    const auto base = static_cast<VARTYPE>(type & ~VT_BYREF);
    if (!IsPlainValue(base) && !IsOwnedValue(base)) return DISP_E_BADVARTYPE;
    // A reference owns nothing: what it points to belongs to someone else.
    if (type == VT_BSTR) {
        // SysFreeString accepts a null BSTR, so this branch needs no null test, unlike the
        // interface pointers.
        SysFreeString(pvarg->bstrVal);
    } else if (type == VT_UNKNOWN && pvarg->punkVal != nullptr) {
        pvarg->punkVal->Release();
    } else if (type == VT_DISPATCH && pvarg->pdispVal != nullptr) {
        pvarg->pdispVal->Release();
    }
    // Resetting the type makes a second VariantClear harmless, although the old pointer bits stay
    // in the value.
    pvarg->vt = VT_EMPTY;
    return S_OK;
}
