// BSTRs in task memory: [32-bit byte length][characters][0 unit].
#include <climits>
#include <cstring>

#include <oleauto.h>

namespace {

constexpr std::size_t kPrefix = sizeof(DWORD);
// The byte length must fit the 32-bit prefix, terminator and prefix included.
constexpr UINT kMaxChars = (UINT_MAX - kPrefix - sizeof(OLECHAR)) / sizeof(OLECHAR);

BYTE* BlockOf(BSTR text) {
    return reinterpret_cast<BYTE*>(text) - kPrefix;
}

DWORD ByteLength(BSTR text) {
    DWORD bytes;
    std::memcpy(&bytes, BlockOf(text), sizeof bytes);
    return bytes;
}

}  // namespace

WINOLEAUTAPI_(BSTR) SysAllocStringLen(const OLECHAR* strIn, UINT ui) {
    if (ui > kMaxChars) return nullptr;
    const DWORD bytes = static_cast<DWORD>(ui * sizeof(OLECHAR));
    auto* block = static_cast<BYTE*>(CoTaskMemAlloc(kPrefix + bytes + sizeof(OLECHAR)));
    if (block == nullptr) return nullptr;
    std::memcpy(block, &bytes, sizeof bytes);
    auto* text = reinterpret_cast<OLECHAR*>(block + kPrefix);
    // Without a source the characters are zeros here; Windows leaves them undefined.
    if (strIn != nullptr) {
        std::memcpy(text, strIn, bytes);
    } else {
        std::memset(text, 0, bytes);
    }
    text[ui] = 0;
    return text;
}

WINOLEAUTAPI_(BSTR) SysAllocString(const OLECHAR* psz) {
    if (psz == nullptr) return nullptr;
    UINT length = 0;
    while (psz[length] != 0) ++length;
    return SysAllocStringLen(psz, length);
}

WINOLEAUTAPI_(void) SysFreeString(BSTR bstrString) {
    if (bstrString != nullptr) CoTaskMemFree(BlockOf(bstrString));
}

WINOLEAUTAPI_(UINT) SysStringByteLen(BSTR bstr) {
    return bstr == nullptr ? 0 : ByteLength(bstr);
}

WINOLEAUTAPI_(UINT) SysStringLen(BSTR pbstr) {
    return SysStringByteLen(pbstr) / static_cast<UINT>(sizeof(OLECHAR));
}
