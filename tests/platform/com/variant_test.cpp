/*
 * Checks what VariantClear does with the contents of a VARIANT: it frees an owned BSTR, releases
 * an owned interface once, and leaves values held by reference alone. A stub object on the stack
 * counts the releases. Types that are not accepted have to be refused without changing the
 * VARIANT.
 */
#include <gtest/gtest.h>

#include <cstring>

#include <windows.h>

#include <oleauto.h>
#include <widetext.h>

namespace {

// Counts the references it gives back.
class CountedObject : public IDispatch {
  public:
    ULONG releases = 0;

    STDMETHODIMP QueryInterface(REFIID, void** ppv) override {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    // The fixed results stand for an object that others still hold. It lives on the stack and
    // never deletes itself, so the test can read `releases` after the VARIANT has given up its
    // reference.
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override {
        ++releases;
        return 1;
    }
    STDMETHODIMP GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
        return E_NOTIMPL;
    }
    STDMETHODIMP Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                        UINT*) override {
        return E_NOTIMPL;
    }
};

TEST(Variant, InitMakesEmptyAndClearOfPlainValuesEmpties) {
    VARIANT value;
    // Filling the memory with a pattern first means that VT_EMPTY can only come from VariantInit.
    std::memset(&value, 0xCD, sizeof value);
    VariantInit(&value);
    EXPECT_EQ(V_VT(&value), VT_EMPTY);
    for (VARTYPE type : {VT_EMPTY, VT_NULL, VT_I4, VT_BOOL, VT_R8, VT_UI8}) {
        SCOPED_TRACE(type);
        // Setting the type directly is fine here, since none of these types owns anything that
        // would be lost. The value is written as a VT_I4 whatever the type, because clearing does
        // not depend on it.
        V_VT(&value) = type;
        V_I4(&value) = 42;
        EXPECT_EQ(VariantClear(&value), S_OK);
        EXPECT_EQ(V_VT(&value), VT_EMPTY);
    }
}

TEST(Variant, ClearFreesTheBstrItOwns) {
    VARIANT value;
    VariantInit(&value);
    V_VT(&value) = VT_BSTR;
    // The VARIANT takes over the BSTR, so the test does not free it.
    V_BSTR(&value) = SysAllocString(W("owned"));
    ASSERT_NE(V_BSTR(&value), nullptr);
    EXPECT_EQ(VariantClear(&value), S_OK);  // the leak checker sees a BSTR left behind
    EXPECT_EQ(V_VT(&value), VT_EMPTY);
}

TEST(Variant, ClearReleasesInterfacesOnceAndReferencesNever) {
    CountedObject object;
    VARIANT value;
    VariantInit(&value);
    V_VT(&value) = VT_UNKNOWN;
    // Stored without AddRef: VariantClear gives back one reference in any case, and the stub
    // merely counts it.
    V_UNKNOWN(&value) = &object;
    EXPECT_EQ(VariantClear(&value), S_OK);
    EXPECT_EQ(object.releases, 1u);

    V_VT(&value) = VT_DISPATCH;
    V_DISPATCH(&value) = &object;
    EXPECT_EQ(VariantClear(&value), S_OK);
    EXPECT_EQ(object.releases, 2u);

    IUnknown* held = &object;
    BSTR text = SysAllocString(W("kept"));
    V_VT(&value) = VT_BYREF | VT_UNKNOWN;
    // The VARIANT holds the address of the variable `held`, not the interface itself, so clearing
    // it must leave the object alone.
    value.byref = &held;
    EXPECT_EQ(VariantClear(&value), S_OK);
    EXPECT_EQ(object.releases, 2u) << "a reference owns nothing";
    V_VT(&value) = VT_BYREF | VT_BSTR;
    value.pbstrVal = &text;
    EXPECT_EQ(VariantClear(&value), S_OK);
    EXPECT_EQ(V_VT(&value), VT_EMPTY);
    EXPECT_EQ(SysStringLen(text), 4u) << "the referenced BSTR is still alive";
    // The BSTR still belongs to the test, as the VARIANT only referred to it.
    SysFreeString(text);
}

TEST(Variant, UnknownTypesAreRefusedAndLeftAsTheyWere) {
    VARIANT value;
    VariantInit(&value);
    // The last entry shows that the base type is checked behind VT_BYREF too, although a reference
    // owns nothing.
    for (VARTYPE type : {static_cast<VARTYPE>(6), static_cast<VARTYPE>(0x0FFF),
                         static_cast<VARTYPE>(VT_BYREF | 0x0FFF)}) {
        SCOPED_TRACE(type);
        V_VT(&value) = type;
        EXPECT_EQ(VariantClear(&value), DISP_E_BADVARTYPE);
        // The type stays in place after a refusal, so the caller still sees what could not be
        // cleared.
        EXPECT_EQ(V_VT(&value), type);
    }
    EXPECT_EQ(VariantClear(nullptr), E_INVALIDARG);
}

}  // namespace
