// The face through which the filter tells the graph that it is a source (IAMFilterMiscFlags). It
// is a face of the filter, not an object of its own: the filter answers its QueryInterface, AddRef
// and Release, so it shares the filter's identity and lifetime, and QueryInterface through it
// reaches every interface of the filter.
#pragma once

#include <windows.h>
#include <dshow.h>

namespace DShow {

class SourceMiscFlags : public IAMFilterMiscFlags {
public:
    STDMETHODIMP_(ULONG) GetMiscFlags() override;

protected:
    ~SourceMiscFlags() = default;  // destroyed only as part of its filter
};

}  // namespace DShow
