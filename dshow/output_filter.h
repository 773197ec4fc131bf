// The generic push-source filter: one OutputPin, the filter state, the reference clock and the
// graph it belongs to. Derive from it (the camera does) and replace FilterName, Pause or the
// destructor as needed; the pin is reached with Pin().
#pragma once

#include <windows.h>
#include <dshow.h>
#include <wrl/client.h>

#include <cstdint>

#include "dshow/locks.h"
#include "dshow/video_formats.h"

namespace DShow {

class OutputPin;
class SourceMiscFlags;

class OutputFilter : public IBaseFilter {
public:
    // Creates the pin with (code, width, height, frame interval) as its first media type and
    // current format. The count starts at 0: the creator takes the first reference. Throws
    // std::bad_alloc when memory runs out.
    OutputFilter(VideoFormat code, int32_t width, int32_t height, REFERENCE_TIME frameInterval);

    // IUnknown
    STDMETHODIMP QueryInterface(REFIID riid, void** object) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;

    // IPersist
    STDMETHODIMP GetClassID(CLSID* classId) override;

    // IMediaFilter
    STDMETHODIMP Stop() override;
    STDMETHODIMP Pause() override;
    STDMETHODIMP Run(REFERENCE_TIME start) override;
    STDMETHODIMP GetState(DWORD timeout, FILTER_STATE* state) override;
    STDMETHODIMP SetSyncSource(IReferenceClock* clock) override;
    STDMETHODIMP GetSyncSource(IReferenceClock** clock) override;

    // IBaseFilter
    STDMETHODIMP EnumPins(IEnumPins** enumerator) override;
    STDMETHODIMP FindPin(LPCWSTR id, IPin** pin) override;
    STDMETHODIMP QueryFilterInfo(FILTER_INFO* info) override;
    STDMETHODIMP JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) override;
    STDMETHODIMP QueryVendorInfo(LPWSTR* vendorInfo) override;

    virtual ~OutputFilter();

    // The display name that QueryFilterInfo reports (cut to 127 characters).
    virtual const wchar_t* FilterName() const;

    // The filter's only pin; it lives at least as long as the filter.
    OutputPin* Pin() const { return pin_.Get(); }

    // The reference clock given by the graph, with its own reference (safe to use while another
    // thread changes or drops the filter's clock), or null.
    Microsoft::WRL::ComPtr<IReferenceClock> ReferenceClock() const;

    FILTER_STATE CurrentState() const;

protected:
    // Adds a reference unless the count already reached 0 (the filter is being destroyed): the
    // pin hands the filter out only this way, and a derived filter's own threads take their
    // references this way.
    bool TryAddRef();

private:
    friend class OutputPin;

    volatile LONG refCount_ = 0;
    volatile LONG state_ = State_Stopped;
    mutable SlimLock lock_;  // guards graph_ and clock_
    IFilterGraph* graph_ = nullptr;  // not counted
    Microsoft::WRL::ComPtr<OutputPin> pin_;
    Microsoft::WRL::ComPtr<SourceMiscFlags> flags_;
    Microsoft::WRL::ComPtr<IReferenceClock> clock_;
};

}  // namespace DShow
