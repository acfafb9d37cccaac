// Looking at filters through their pins.
#pragma once

#include <windows.h>

#include <strmif.h>

#include <vector>

#include "com_ptr.h"

namespace tavik::graph {

// The filter's pins of one direction, in the filter's order. A filter that
// cannot list its pins (out of memory, say) fails the call: an empty list
// would make a source look like a renderer.
HRESULT PinsOf(IBaseFilter* filter, PIN_DIRECTION direction, std::vector<ComPtr<IPin>>* pins);

// The filter that owns the pin, or null.
ComPtr<IBaseFilter> OwnerOf(IPin* pin);

// The filters that the filter's connected output pins feed.
HRESULT DownstreamOf(IBaseFilter* filter, std::vector<ComPtr<IBaseFilter>>* downstream);

// A renderer ends a stream: it has input pins and no output pin.
HRESULT IsRenderer(IBaseFilter* filter, bool* renderer);

}  // namespace tavik::graph
