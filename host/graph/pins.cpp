/*
 * Answers questions about filters by walking their pins. DownstreamOf and IsRenderer build on
 * PinsOf, and OwnerOf turns a connected pin into its filter. A failed listing is passed up as a
 * failure, so callers can tell it from a filter without such pins.
 */
#include "pins.h"

namespace tavik::graph {

HRESULT PinsOf(IBaseFilter* filter, PIN_DIRECTION direction, std::vector<ComPtr<IPin>>* pins) {
    pins->clear();
    if (filter == nullptr) return E_POINTER;
    ComPtr<IEnumPins> pinEnum;
    HRESULT hr = filter->EnumPins(pinEnum.Put());
    if (FAILED(hr)) return hr;
    if (!pinEnum) return E_POINTER;
    for (;;) {
        ComPtr<IPin> pin;
        hr = pinEnum->Next(1, pin.Put(), nullptr);
        if (hr != S_OK) break;
        PIN_DIRECTION pinDirection;
        hr = pin->QueryDirection(&pinDirection);
        if (FAILED(hr)) break;
        if (pinDirection == direction) pins->push_back(pin);
    }
    // S_FALSE marks the end of the list and becomes S_OK; after a failure the pins found so far
    // are dropped.
    if (FAILED(hr)) pins->clear();
    return FAILED(hr) ? hr : S_OK;
}

ComPtr<IBaseFilter> OwnerOf(IPin* pin) {
    PIN_INFO info{};
    if (pin == nullptr || FAILED(pin->QueryPinInfo(&info))) return {};
    // QueryPinInfo hands out the filter with a reference.
    return ComPtr<IBaseFilter>::Attach(info.pFilter);
}

HRESULT DownstreamOf(IBaseFilter* filter, std::vector<ComPtr<IBaseFilter>>* downstream) {
    downstream->clear();
    std::vector<ComPtr<IPin>> pins;
    const HRESULT hr = PinsOf(filter, PINDIR_OUTPUT, &pins);
    if (FAILED(hr)) return hr;
    for (const ComPtr<IPin>& pin : pins) {
        ComPtr<IPin> peer;
        // An unconnected pin is no error here, it just feeds nothing.
        if (FAILED(pin->ConnectedTo(peer.Put())) || !peer) continue;
        // A filter fed through two pins is listed twice.
        if (ComPtr<IBaseFilter> owner = OwnerOf(peer.Get())) downstream->push_back(owner);
    }
    return S_OK;
}

HRESULT IsRenderer(IBaseFilter* filter, bool* renderer) {
    *renderer = false;
    std::vector<ComPtr<IPin>> outputs, inputs;
    HRESULT hr = PinsOf(filter, PINDIR_OUTPUT, &outputs);
    if (SUCCEEDED(hr)) hr = PinsOf(filter, PINDIR_INPUT, &inputs);
    // A filter without pins of either direction gets this far and is not a renderer.
    if (FAILED(hr)) return hr;
    *renderer = outputs.empty() && !inputs.empty();
    return S_OK;
}

}  // namespace tavik::graph
