// The module's settings: DWORD values of the registry, read at the moment of use.
#pragma once

#include <windows.h>

// The value under root\key, or `fallback` when the key or the value cannot
// be read. The type is not examined; a value shorter than four bytes fills
// only the low bytes, a longer one is not read.
DWORD ReadRegistryDword(HKEY root, LPCWSTR key, LPCWSTR value, DWORD fallback);
