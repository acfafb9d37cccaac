// The test in-process server: its class ids and the interface of its objects.
#pragma once

#include <objbase.h>
#include <widetext.h>

// Served: creates probe objects.
DEFINE_GUID(CLSID_TestProbe, 0x6E1D2A40, 0x53B7, 0x4C1E, 0x9A, 0x61, 0x3F, 0x0C, 0x55, 0x8B, 0x21,
            0xD4);
// Registered with the same module, which does not serve it.
DEFINE_GUID(CLSID_TestNotServed, 0x6E1D2A41, 0x53B7, 0x4C1E, 0x9A, 0x61, 0x3F, 0x0C, 0x55, 0x8B,
            0x21, 0xD4);
DEFINE_GUID(IID_ITestProbe, 0x6E1D2A42, 0x53B7, 0x4C1E, 0x9A, 0x61, 0x3F, 0x0C, 0x55, 0x8B, 0x21,
            0xD4);

struct ITestProbe : public IUnknown {
    // Objects and class factories of the server alive now.
    STDMETHOD_(LONG, LiveObjects)() PURE;
};

// The lines the server writes to the debugger output.
inline constexpr WCHAR kServerAttach[] = W("test server: attach");
inline constexpr WCHAR kServerDetach[] = W("test server: detach");
inline constexpr WCHAR kServerCanUnload[] = W("test server: DllCanUnloadNow S_OK");
inline constexpr WCHAR kServerCannotUnload[] = W("test server: DllCanUnloadNow S_FALSE");
