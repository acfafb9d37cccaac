// POSIX stand-in for the Win32/CE core headers: the types, codes and
// functions of kernel32, user32, advapi32 and version that the system uses.
#pragma once

#include "pal/win_types.h"
#include "pal/win_error.h"
#include "pal/win_sync.h"
#include "pal/win_string.h"
#include "pal/win_registry.h"
#include "pal/win_user.h"
#include "pal/win_module.h"
