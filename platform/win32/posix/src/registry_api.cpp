// The advapi32 registry functions: Windows' argument and buffer rules over
// the key operations of registry_keys.h. As on Windows CE, the access mask
// asked for is not checked: the system opens its keys with access 0.
#include <windows.h>

#include <cstring>

#include "pal/fault.h"
#include "registry_keys.h"

namespace {

// A null name becomes an empty one, so the key operations see no difference between the two.
std::u16string_view View(LPCWSTR text) {
    return text ? std::u16string_view(text) : std::u16string_view();
}

// Asked before a key operation that would change the registry, so an injected failure leaves the
// stored keys and values as they were.
bool WriteRefused() {
    return pal::fault::ShouldFail(pal::fault::Site::RegistryWrite);
}

}  // namespace

WINADVAPI LSTATUS WINAPI RegOpenKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD ulOptions,
                                       REGSAM samDesired, PHKEY phkResult) {
    if (!phkResult) return ERROR_INVALID_PARAMETER;
    *phkResult = nullptr;
    // A null lpSubKey arrives as an empty name. ulOptions and samDesired are not looked at.
    return pal::registry::OpenKey(hKey, View(lpSubKey), phkResult);
}

WINADVAPI LSTATUS WINAPI RegCreateKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD Reserved,
                                         LPWSTR lpClass, DWORD dwOptions, REGSAM samDesired,
                                         const LPSECURITY_ATTRIBUTES lpSecurityAttributes,
                                         PHKEY phkResult, LPDWORD lpdwDisposition) {
    // Unlike opening, creating needs a subkey name, and options other than REG_OPTION_NON_VOLATILE
    // are refused.
    if (!phkResult || !lpSubKey || dwOptions != REG_OPTION_NON_VOLATILE)
        return ERROR_INVALID_PARAMETER;
    *phkResult = nullptr;
    if (WriteRefused()) return ERROR_CANTWRITE;
    DWORD disposition;
    // The disposition goes to a local first, so the caller may pass null for it and sees it change
    // only on success.
    const LSTATUS status = pal::registry::CreateKey(hKey, lpSubKey, phkResult, &disposition);
    if (status == ERROR_SUCCESS && lpdwDisposition) *lpdwDisposition = disposition;
    return status;
}

WINADVAPI LSTATUS WINAPI RegSetValueExW(HKEY hKey, LPCWSTR lpValueName, DWORD Reserved,
                                        DWORD dwType, const BYTE* lpData, DWORD cbData) {
    // Null data with a count of 0 is valid and stores an empty value.
    if (!lpData && cbData > 0) return ERROR_INVALID_PARAMETER;
    if (WriteRefused()) return ERROR_CANTWRITE;
    // The bytes are copied exactly as counted: no terminator is added to a string, and dwType is
    // not checked against them.
    std::vector<BYTE> data(lpData, lpData + (lpData ? cbData : 0));
    return pal::registry::SetValue(hKey, View(lpValueName), dwType, std::move(data));
}

WINADVAPI LSTATUS WINAPI RegQueryValueExW(HKEY hKey, LPCWSTR lpValueName, LPDWORD lpReserved,
                                          LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData) {
    // A null lpData with a size pointer asks for the size alone; with both null the call tells
    // only whether the value exists and its type.
    if (lpReserved || (lpData && !lpcbData)) return ERROR_INVALID_PARAMETER;
    DWORD type;
    std::vector<BYTE> data;
    const LSTATUS status = pal::registry::GetValue(hKey, View(lpValueName), &type, &data);
    if (status != ERROR_SUCCESS) return status;
    if (lpType) *lpType = type;
    if (!lpcbData) return ERROR_SUCCESS;
    const DWORD size = static_cast<DWORD>(data.size());
    // As on Windows, a short buffer gets nothing and learns the size it needs.
    const bool fits = !lpData || *lpcbData >= size;
    // For an 8-byte value and a 4-byte buffer nothing is copied, the size becomes 8 and the result
    // is ERROR_MORE_DATA, with the type already delivered. The size test keeps memcpy away from an
    // empty vector, whose data pointer may be null.
    if (lpData && fits && size > 0) std::memcpy(lpData, data.data(), size);
    *lpcbData = size;
    return fits ? ERROR_SUCCESS : ERROR_MORE_DATA;
}

WINADVAPI LSTATUS WINAPI RegEnumKeyExW(HKEY hKey, DWORD dwIndex, LPWSTR lpName, LPDWORD lpcchName,
                                       LPDWORD lpReserved, LPWSTR lpClass, LPDWORD lpcchClass,
                                       FILETIME* lpftLastWriteTime) {
    if (!lpName || !lpcchName || (lpClass && !lpcchClass)) return ERROR_INVALID_PARAMETER;
    std::u16string name;
    const LSTATUS status = pal::registry::GetSubkeyName(hKey, dwIndex, &name);
    if (status != ERROR_SUCCESS) return status;
    // The count passed in includes the terminator but the one handed back does not: a 5-character
    // name needs room for 6 and reports 5. When the room is short, neither the buffers nor the
    // counts are touched.
    if (name.size() >= *lpcchName || (lpClass && *lpcchClass == 0)) return ERROR_MORE_DATA;
    std::memcpy(lpName, name.c_str(), (name.size() + 1) * sizeof(WCHAR));
    *lpcchName = static_cast<DWORD>(name.size());
    if (lpClass) {
        lpClass[0] = 0;  // keys have no class here
        *lpcchClass = 0;
    }
    if (lpftLastWriteTime) *lpftLastWriteTime = FILETIME{0, 0};  // nor a recorded write time
    return ERROR_SUCCESS;
}

// A null name is refused here, whereas RegDeleteValueW takes it as the empty value name.
WINADVAPI LSTATUS WINAPI RegDeleteKeyW(HKEY hKey, LPCWSTR lpSubKey) {
    if (!lpSubKey) return ERROR_INVALID_PARAMETER;
    if (WriteRefused()) return ERROR_CANTWRITE;
    return pal::registry::DeleteKey(hKey, lpSubKey);
}

WINADVAPI LSTATUS WINAPI RegDeleteValueW(HKEY hKey, LPCWSTR lpValueName) {
    // The injected failure comes before the lookup, so it is reported even for a value that does
    // not exist.
    if (WriteRefused()) return ERROR_CANTWRITE;
    return pal::registry::DeleteValue(hKey, View(lpValueName));
}

WINADVAPI LSTATUS WINAPI RegCloseKey(HKEY hKey) {
    return pal::registry::CloseKey(hKey);
}
