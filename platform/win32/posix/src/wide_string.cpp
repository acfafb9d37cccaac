// The lstr family. Null pointers are tolerated as on Windows: a null string
// has length 0 and sorts before every other string; a copy with a null
// pointer returns null.
#include <windows.h>

WINBASEAPI int WINAPI lstrlenW(LPCWSTR lpString) {
    if (lpString == nullptr) return 0;
    int length = 0;
    while (lpString[length] != 0) ++length;
    return length;
}

// Compares code unit by code unit; the result is -1, 0 or 1.
WINBASEAPI int WINAPI lstrcmpW(LPCWSTR lpString1, LPCWSTR lpString2) {
    if (lpString1 == nullptr || lpString2 == nullptr) {
        if (lpString1 == lpString2) return 0;
        return lpString1 == nullptr ? -1 : 1;
    }
    while (*lpString1 != 0 && *lpString1 == *lpString2) {
        ++lpString1;
        ++lpString2;
    }
    if (*lpString1 == *lpString2) return 0;
    return *lpString1 < *lpString2 ? -1 : 1;
}

WINBASEAPI LPWSTR WINAPI lstrcpyW(LPWSTR lpString1, LPCWSTR lpString2) {
    if (lpString1 == nullptr || lpString2 == nullptr) return nullptr;
    LPWSTR out = lpString1;
    while ((*out++ = *lpString2++) != 0) {
    }
    return lpString1;
}

// Copies at most iMaxLength - 1 characters and always terminates the copy
// when there is room for the terminator.
WINBASEAPI LPWSTR WINAPI lstrcpynW(LPWSTR lpString1, LPCWSTR lpString2, int iMaxLength) {
    if (lpString1 == nullptr || lpString2 == nullptr) return nullptr;
    if (iMaxLength <= 0) return lpString1;
    int i = 0;
    for (; i < iMaxLength - 1 && lpString2[i] != 0; ++i) lpString1[i] = lpString2[i];
    lpString1[i] = 0;
    return lpString1;
}
