// IEnumFilters over a snapshot of a graph's filters.
#pragma once

#include <windows.h>

#include <strmif.h>

#include <vector>

#include "com_ptr.h"

namespace tavik::graph {

// The enumerator with one reference, for the caller.
IEnumFilters* NewFilterEnumerator(std::vector<ComPtr<IBaseFilter>> filters);

}  // namespace tavik::graph
