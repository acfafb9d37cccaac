// The registry (advapi32): hierarchical keys and REG_SZ / REG_DWORD /
// REG_BINARY values.
//
// Keys and values live in one UTF-8 text file ($TAVIK_REGISTRY, else
// $XDG_CONFIG_HOME/tavik/registry, else ~/.config/tavik/registry), or in
// private memory when TAVIK_REGISTRY is ":memory:". Each open of a key reads
// the file again, so a process sees another's writes from its next open on;
// each change is a locked read-modify-write that replaces the file at once.
// Key and value names compare case-insensitively and keep their case.
// As on Windows CE, the access mask (samDesired) is not checked: a key
// opened with access 0, as the system opens its keys, reads and writes.
// Keys carry no class and no last write time (RegEnumKeyExW reports an
// empty class and a zero time).
#pragma once

#include "pal/win_types.h"

typedef LONG LSTATUS;

#define HKEY_CLASSES_ROOT \
    (reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(static_cast<LONG>(0x80000000))))
#define HKEY_CURRENT_USER \
    (reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(static_cast<LONG>(0x80000001))))
#define HKEY_LOCAL_MACHINE \
    (reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(static_cast<LONG>(0x80000002))))

#define REG_NONE 0ul
#define REG_SZ 1ul
#define REG_BINARY 3ul
#define REG_DWORD 4ul

#define KEY_QUERY_VALUE 0x0001
#define KEY_SET_VALUE 0x0002
#define KEY_CREATE_SUB_KEY 0x0004
#define KEY_ENUMERATE_SUB_KEYS 0x0008
#define KEY_NOTIFY 0x0010
#define KEY_CREATE_LINK 0x0020
#define KEY_READ 0x00020019
#define KEY_WRITE 0x00020006
#define KEY_ALL_ACCESS 0x000F003F

#define REG_OPTION_NON_VOLATILE 0x00000000L
#define REG_CREATED_NEW_KEY 0x00000001L
#define REG_OPENED_EXISTING_KEY 0x00000002L

// Registry failures of winerror.h that only this family reports.
#define ERROR_BAD_PATHNAME 161L  // a subkey path that begins with a backslash or has an empty name
#define ERROR_BADDB 1009L        // the registry file is not in the registry's text format
#define ERROR_CANTREAD 1012L     // the registry file cannot be read

// Writes (RegCreateKeyExW, RegSetValueExW, RegDeleteKeyW, RegDeleteValueW)
// consult pal::fault::Site::RegistryWrite and fail with ERROR_CANTWRITE when
// told, as they do when the registry file cannot be written.
WINADVAPI LSTATUS WINAPI RegOpenKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD ulOptions,
                                       REGSAM samDesired, PHKEY phkResult);
WINADVAPI LSTATUS WINAPI RegCreateKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD Reserved,
                                         LPWSTR lpClass, DWORD dwOptions, REGSAM samDesired,
                                         const LPSECURITY_ATTRIBUTES lpSecurityAttributes,
                                         PHKEY phkResult, LPDWORD lpdwDisposition);
WINADVAPI LSTATUS WINAPI RegSetValueExW(HKEY hKey, LPCWSTR lpValueName, DWORD Reserved,
                                        DWORD dwType, const BYTE* lpData, DWORD cbData);
WINADVAPI LSTATUS WINAPI RegQueryValueExW(HKEY hKey, LPCWSTR lpValueName, LPDWORD lpReserved,
                                          LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData);
WINADVAPI LSTATUS WINAPI RegEnumKeyExW(HKEY hKey, DWORD dwIndex, LPWSTR lpName, LPDWORD lpcchName,
                                       LPDWORD lpReserved, LPWSTR lpClass, LPDWORD lpcchClass,
                                       FILETIME* lpftLastWriteTime);
// Fails with ERROR_ACCESS_DENIED while the key has subkeys, as on Windows NT.
WINADVAPI LSTATUS WINAPI RegDeleteKeyW(HKEY hKey, LPCWSTR lpSubKey);
WINADVAPI LSTATUS WINAPI RegDeleteValueW(HKEY hKey, LPCWSTR lpValueName);
WINADVAPI LSTATUS WINAPI RegCloseKey(HKEY hKey);
