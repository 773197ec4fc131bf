// The enumerators of the filter's pins and of the pin's media types. Each holds a counted
// reference on what it enumerates; NewEnumerator makes one with the reference that passes to the
// caller.
#pragma once

#include <windows.h>
#include <dshow.h>
#include <wrl/client.h>

#include <new>

#include "base/ref_counted.h"

namespace DShow {

class OutputFilter;
class OutputPin;

// What both enumerators share: identity, the owner they hold and the position.
template <class Interface, class Owner>
class PositionedEnumerator : public Base::RefCounted<Interface> {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, __uuidof(Interface))) {
            *object = static_cast<Interface*>(this);
            this->AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP Reset() override {
        position_ = 0;
        return S_OK;
    }

protected:
    PositionedEnumerator(Owner* owner, ULONG position) : owner_(owner), position_(position) {}

    Microsoft::WRL::ComPtr<Owner> owner_;
    ULONG position_;
};

// Hands out the filter's one pin; position 0 means it has not been handed out yet.
class OutputEnumPins : public PositionedEnumerator<IEnumPins, OutputFilter> {
public:
    OutputEnumPins(OutputFilter* filter, ULONG position);
    STDMETHODIMP Next(ULONG count, IPin** pins, ULONG* fetched) override;
    STDMETHODIMP Skip(ULONG count) override;
    STDMETHODIMP Clone(IEnumPins** enumerator) override;
};

// Hands out copies of the pin's media types from the position on, reading the list anew each time.
class OutputEnumMediaTypes : public PositionedEnumerator<IEnumMediaTypes, OutputPin> {
public:
    OutputEnumMediaTypes(OutputPin* pin, ULONG position);
    STDMETHODIMP Next(ULONG count, AM_MEDIA_TYPE** mediaTypes, ULONG* fetched) override;
    STDMETHODIMP Skip(ULONG count) override;
    STDMETHODIMP Clone(IEnumMediaTypes** enumerator) override;
};

// A new enumerator over owner from the position, holding the reference that passes to the caller.
template <class Enumerator, class Interface, class Owner>
HRESULT NewEnumerator(Owner* owner, ULONG position, Interface** enumerator) {
    if (!enumerator) return E_POINTER;
    Enumerator* created = new (std::nothrow) Enumerator(owner, position);
    if (!created) {
        *enumerator = nullptr;
        return E_OUTOFMEMORY;
    }
    created->AddRef();
    *enumerator = created;
    return S_OK;
}

}  // namespace DShow
