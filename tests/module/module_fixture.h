// What the module tests share: the filter's class, its key, and the
// module's exports found by name.
#pragma once

#include <objbase.h>
#include <windows.h>

#include <string>
#include <vector>

#include "tavik_source_identity.h"

namespace tavik::test {

using Lines = std::vector<std::string>;

inline const CLSID kSourceClsid = CLSID_KestrowTavikSource;
inline const char16_t* const kClassKey =
    reinterpret_cast<const char16_t*>(kKestrowTavikSourceClassKey);

inline LPCWSTR Wide(const std::u16string& text) {
    return reinterpret_cast<LPCWSTR>(text.c_str());
}

template <typename Function>
Function Export(HMODULE module, const char* name) {
    // FARPROC stands for any function; the export's own type is known here.
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

}  // namespace tavik::test
