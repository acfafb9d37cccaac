// Looking at filters through their pins.
#pragma once

#include <windows.h>

#include <strmif.h>

#include <vector>

#include "com_ptr.h"

namespace tavik::graph {

// The filter's pins of one direction, in the filter's order.
std::vector<ComPtr<IPin>> PinsOf(IBaseFilter* filter, PIN_DIRECTION direction);

// The filter that owns the pin, or null.
ComPtr<IBaseFilter> OwnerOf(IPin* pin);

// The filters that the filter's connected output pins feed.
std::vector<ComPtr<IBaseFilter>> DownstreamOf(IBaseFilter* filter);

// A renderer ends a stream: it has input pins and no output pin.
bool IsRenderer(IBaseFilter* filter);

}  // namespace tavik::graph
