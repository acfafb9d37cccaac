#include "pins.h"

namespace tavik::graph {

std::vector<ComPtr<IPin>> PinsOf(IBaseFilter* filter, PIN_DIRECTION direction) {
    std::vector<ComPtr<IPin>> pins;
    ComPtr<IEnumPins> pinEnum;
    if (filter == nullptr || FAILED(filter->EnumPins(pinEnum.Put()))) return pins;
    ComPtr<IPin> pin;
    while (pinEnum->Next(1, pin.Put(), nullptr) == S_OK) {
        PIN_DIRECTION pinDirection;
        if (SUCCEEDED(pin->QueryDirection(&pinDirection)) && pinDirection == direction) {
            pins.push_back(pin);
        }
    }
    return pins;
}

ComPtr<IBaseFilter> OwnerOf(IPin* pin) {
    PIN_INFO info{};
    if (pin == nullptr || FAILED(pin->QueryPinInfo(&info))) return {};
    // QueryPinInfo hands out the filter with a reference.
    return ComPtr<IBaseFilter>::Attach(info.pFilter);
}

std::vector<ComPtr<IBaseFilter>> DownstreamOf(IBaseFilter* filter) {
    std::vector<ComPtr<IBaseFilter>> downstream;
    for (const ComPtr<IPin>& pin : PinsOf(filter, PINDIR_OUTPUT)) {
        ComPtr<IPin> peer;
        if (FAILED(pin->ConnectedTo(peer.Put())) || !peer) continue;
        if (ComPtr<IBaseFilter> owner = OwnerOf(peer.Get())) downstream.push_back(owner);
    }
    return downstream;
}

bool IsRenderer(IBaseFilter* filter) {
    return PinsOf(filter, PINDIR_OUTPUT).empty() && !PinsOf(filter, PINDIR_INPUT).empty();
}

}  // namespace tavik::graph
