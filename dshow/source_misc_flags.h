// The companion object that tells the graph the filter is a source (IAMFilterMiscFlags). A COM
// object of its own identity: it holds no pointer to the filter.
#pragma once

#include <windows.h>
#include <dshow.h>

namespace DShow {

class SourceMiscFlags : public IAMFilterMiscFlags {
public:
    SourceMiscFlags() = default;  // count 0: the filter takes the first reference

    STDMETHODIMP QueryInterface(REFIID riid, void** object) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;
    STDMETHODIMP_(ULONG) GetMiscFlags() override;
    virtual ~SourceMiscFlags() = default;

private:
    volatile LONG refCount_ = 0;
};

}  // namespace DShow
