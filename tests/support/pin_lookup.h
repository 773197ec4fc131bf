// The first pin of a filter in one direction: how the tests find the pins they connect.
#pragma once

#include <dshow.h>
#include <wrl/client.h>

namespace VcamTest {

inline Microsoft::WRL::ComPtr<IPin> FirstPinOf(IBaseFilter* filter, PIN_DIRECTION direction) {
    Microsoft::WRL::ComPtr<IEnumPins> pins;
    if (FAILED(filter->EnumPins(&pins))) return nullptr;
    Microsoft::WRL::ComPtr<IPin> pin;
    while (pins->Next(1, pin.ReleaseAndGetAddressOf(), nullptr) == S_OK) {
        PIN_DIRECTION d;
        if (SUCCEEDED(pin->QueryDirection(&d)) && d == direction) return pin;
    }
    return nullptr;
}

}  // namespace VcamTest
