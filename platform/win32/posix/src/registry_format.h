// The registry file's text: UTF-8, in the manner of a .reg file.
//
//   [HKEY_CURRENT_USER\Software\Kestrow\RingTone]
//   @="default value"
//   "LoadByRingTone"=dword:00000001
//   "Blob"=hex:01,ff
//   "Other"=hex(7):61,00,00,00
//
// One [key] line per key that holds values or has no subkeys (a key
// between is implied, made when a line below it is read), each followed by
// its values in the order they were first set. A REG_SZ value ending in one
// terminator is written as quoted text without it; a 4-byte REG_DWORD as
// eight hex digits; any other data as hex bytes, tagged with its type unless
// it is REG_BINARY. In quoted text \\ and \" stand for themselves and \uXXXX
// for one UTF-16 unit (controls and unpaired surrogates are written so).
// Blank lines and lines starting with ';' are ignored.
#pragma once

#include <string>
#include <string_view>

#include "registry_tree.h"

namespace pal::registry {

std::string FormatRegistry(const Tree& tree);

// Fills tree (which starts empty) from text; false when the text is not
// in the format, leaving tree in an unspecified state and *badLine (when
// given) the number of the first line out of format, counted from 1.
bool ParseRegistry(std::string_view text, Tree* tree, std::size_t* badLine = nullptr);

}  // namespace pal::registry
