// The enumerators of the filter's pins and of the pin's media types. Each holds a counted
// reference on what it enumerates and starts with one reference, which passes to the caller.
#pragma once

#include <windows.h>
#include <dshow.h>
#include <wrl/client.h>

namespace DShow {

class OutputFilter;
class OutputPin;

class OutputEnumPins : public IEnumPins {
public:
    OutputEnumPins(OutputFilter* filter, ULONG position);

    STDMETHODIMP QueryInterface(REFIID riid, void** object) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;
    STDMETHODIMP Next(ULONG count, IPin** pins, ULONG* fetched) override;
    STDMETHODIMP Skip(ULONG count) override;
    STDMETHODIMP Reset() override;
    STDMETHODIMP Clone(IEnumPins** enumerator) override;
    virtual ~OutputEnumPins();

private:
    volatile LONG refCount_ = 1;
    Microsoft::WRL::ComPtr<OutputFilter> filter_;
    ULONG position_;  // 0 until the pin has been handed out
};

class OutputEnumMediaTypes : public IEnumMediaTypes {
public:
    OutputEnumMediaTypes(OutputPin* pin, ULONG position);

    STDMETHODIMP QueryInterface(REFIID riid, void** object) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;
    STDMETHODIMP Next(ULONG count, AM_MEDIA_TYPE** mediaTypes, ULONG* fetched) override;
    STDMETHODIMP Skip(ULONG count) override;
    STDMETHODIMP Reset() override;
    STDMETHODIMP Clone(IEnumMediaTypes** enumerator) override;
    virtual ~OutputEnumMediaTypes();

private:
    volatile LONG refCount_ = 1;
    Microsoft::WRL::ComPtr<OutputPin> pin_;
    ULONG position_;  // index of the next media type to hand out
};

}  // namespace DShow
