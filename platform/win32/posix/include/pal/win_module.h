// Modules (kernel32) and version resources (version).
#pragma once

#include "pal/win_types.h"
// Declarations follow in this header.
