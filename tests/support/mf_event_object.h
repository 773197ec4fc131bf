// The object a Media Foundation event carries (the stream of MENewStream, the sample of
// MEMediaSample), for the tests and the stream cost benchmark. Windows only.
#pragma once

#include <mfobjects.h>
#include <wrl/client.h>

namespace VcamTest {

// The event's object as the interface asked for, or null.
template <class Interface>
Microsoft::WRL::ComPtr<Interface> EventObject(IMFMediaEvent* event) {
    Microsoft::WRL::ComPtr<Interface> object;
    PROPVARIANT value;
    PropVariantInit(&value);
    if (event != nullptr && SUCCEEDED(event->GetValue(&value)) && value.vt == VT_UNKNOWN && value.punkVal != nullptr)
        value.punkVal->QueryInterface(__uuidof(Interface), reinterpret_cast<void**>(object.GetAddressOf()));
    PropVariantClear(&value);
    return object;
}

}  // namespace VcamTest
