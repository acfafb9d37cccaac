// GUIDs in their registry form: upper-case, in braces.
#pragma once

#include <windows.h>

#include <guiddef.h>

#include <string>

namespace tavik::cli {

std::string GuidText(REFGUID guid);

}  // namespace tavik::cli
