// Windows (user32): the foreground window, class names and posted messages.
#pragma once

#include "pal/win_types.h"
// Declarations follow in this header.
