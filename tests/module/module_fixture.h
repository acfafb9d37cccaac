// What the module tests share: the filter's class, its key, and the
// module's exports found by name.
#pragma once

#include <objbase.h>
#include <windows.h>

#include <string>
#include <vector>

namespace tavik::test {

using Lines = std::vector<std::string>;

inline const CLSID kSourceClsid = {
    0x2CB115C3, 0xC92A, 0x489E, {0x95, 0xFB, 0x02, 0xB1, 0x35, 0x8D, 0x4C, 0x30}};
inline const char16_t kClassKey[] = u"CLSID\\{2CB115C3-C92A-489E-95FB-02B1358D4C30}";

inline LPCWSTR Wide(const std::u16string& text) {
    return reinterpret_cast<LPCWSTR>(text.c_str());
}

template <typename Function>
Function Export(HMODULE module, const char* name) {
    // FARPROC stands for any function; the export's own type is known here.
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

}  // namespace tavik::test
