// The registry (advapi32): hierarchical keys and REG_SZ / REG_DWORD /
// REG_BINARY values.
#pragma once

#include "pal/win_types.h"
// Declarations follow in this header.
