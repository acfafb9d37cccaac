#include "registry_setting.h"

DWORD ReadRegistryDword(HKEY root, LPCWSTR key, LPCWSTR value, DWORD fallback) {
    HKEY opened = nullptr;
    // Query access is asked for explicitly: Windows CE ignores the mask, desktop Windows needs it.
    if (RegOpenKeyExW(root, key, 0, KEY_QUERY_VALUE, &opened) != ERROR_SUCCESS) {
        return fallback;
    }
    DWORD setting = 0;
    DWORD size = sizeof(setting);
    const LSTATUS status =
        RegQueryValueExW(opened, value, nullptr, nullptr, reinterpret_cast<BYTE*>(&setting), &size);
    RegCloseKey(opened);
    return status == ERROR_SUCCESS ? setting : fallback;
}
