// Code-page conversion for the two code pages the system uses: the ANSI code
// page (Windows-1252 here) and UTF-8. Argument checks and results follow the
// documented rules: -1 counts the terminator in, an output size of 0 asks for
// the size, a short buffer fails with ERROR_INSUFFICIENT_BUFFER.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>

#include <windows.h>

#include "pal/fault.h"
#include "unicode_text.h"

namespace {

// MB_PRECOMPOSED is accepted for the ANSI code page but changes nothing in the conversion; the
// UTF-8 branch refuses it.
constexpr DWORD kAnsiFlags = MB_PRECOMPOSED | MB_ERR_INVALID_CHARS;

int Fail(DWORD error) {
    SetLastError(error);
    return 0;
}

// Stores the converted units, or only counts them when the output size is 0.
template <typename Unit, typename Text>
int Deliver(const Text& text, Unit* out, int outSize) {
    // Checked before the cast, because a size above INT32_MAX does not fit the int that is
    // returned.
    if (text.size() > static_cast<std::size_t>(INT32_MAX)) return Fail(ERROR_INVALID_PARAMETER);
    const int length = static_cast<int>(text.size());
    if (outSize == 0) return length;
    // A short buffer is left untouched rather than filled in part. "abc" with its terminator needs
    // 4 units: an output size of 3 fails, and 4 writes them all.
    if (length > outSize) return Fail(ERROR_INSUFFICIENT_BUFFER);
    std::copy(text.begin(), text.end(), out);
    return length;
}

}  // namespace

WINBASEAPI int WINAPI MultiByteToWideChar(UINT CodePage, DWORD dwFlags, LPCSTR lpMultiByteStr,
                                          int cbMultiByte, LPWSTR lpWideCharStr, int cchWideChar) {
    // A null output is accepted only with size 0, the size query. An input length of 0 is an
    // error, not an empty conversion.
    if (lpMultiByteStr == nullptr || cbMultiByte == 0 || cbMultiByte < -1 || cchWideChar < 0 ||
        (cchWideChar > 0 && lpWideCharStr == nullptr)) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    // With an explicit length no terminator is added: "ab" with length 2 yields two units, and the
    // caller must end the string itself.
    const std::size_t size =
        cbMultiByte == -1 ? std::strlen(lpMultiByteStr) + 1 : static_cast<std::size_t>(cbMultiByte);
    const std::string_view bytes(lpMultiByteStr, size);
    pal::text::Utf16 converted;
    if (CodePage == CP_ACP) {
        if ((dwFlags & ~kAnsiFlags) != 0) return Fail(ERROR_INVALID_FLAGS);
        converted = pal::text::DecodeWindows1252(bytes);
    } else if (CodePage == CP_UTF8) {
        if ((dwFlags & ~static_cast<DWORD>(MB_ERR_INVALID_CHARS)) != 0)
            return Fail(ERROR_INVALID_FLAGS);
        converted = pal::text::DecodeUtf8(bytes);
    } else {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    // Without MB_ERR_INVALID_CHARS invalid input is no error, and the text goes out as the decoder
    // left it.
    if (converted.hadInvalid && (dwFlags & MB_ERR_INVALID_CHARS) != 0)
        return Fail(ERROR_NO_UNICODE_TRANSLATION);
    // The injected failure comes after the argument checks and before Deliver, so it can also hit
    // a size query and leaves the output buffer untouched.
    if (pal::fault::ShouldFail(pal::fault::Site::CodePageConversion))
        return Fail(ERROR_NO_UNICODE_TRANSLATION);
    return Deliver(converted.text, lpWideCharStr, cchWideChar);
}

// UTF-8 only: the host writes UTF-8 text.
WINBASEAPI int WINAPI WideCharToMultiByte(UINT CodePage, DWORD dwFlags, LPCWSTR lpWideCharStr,
                                          int cchWideChar, LPSTR lpMultiByteStr, int cbMultiByte,
                                          LPCSTR lpDefaultChar, LPBOOL lpUsedDefaultChar) {
    // Both default-character arguments must be null, as Windows also demands for UTF-8.
    if (lpWideCharStr == nullptr || cchWideChar == 0 || cchWideChar < -1 || cbMultiByte < 0 ||
        (cbMultiByte > 0 && lpMultiByteStr == nullptr) || CodePage != CP_UTF8 ||
        lpDefaultChar != nullptr || lpUsedDefaultChar != nullptr) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    if ((dwFlags & ~static_cast<DWORD>(WC_ERR_INVALID_CHARS)) != 0)
        return Fail(ERROR_INVALID_FLAGS);
    // lstrlenW leaves the terminator out, so one is added to convert it with the text.
    const std::size_t length = cchWideChar == -1
                                   ? static_cast<std::size_t>(lstrlenW(lpWideCharStr)) + 1
                                   : static_cast<std::size_t>(cchWideChar);
    const pal::text::Utf8 converted =
        pal::text::EncodeUtf8(std::u16string_view(lpWideCharStr, length));
    if (converted.hadInvalid && (dwFlags & WC_ERR_INVALID_CHARS) != 0)
        return Fail(ERROR_NO_UNICODE_TRANSLATION);
    // The size here counts bytes, not characters: u"é" passed with -1 needs 3, two for the letter
    // and one for the terminator.
    return Deliver(converted.bytes, lpMultiByteStr, cbMultiByte);
}
