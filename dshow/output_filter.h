// The generic push-source filter: one OutputPin, the filter state, the reference clock and the
// graph it belongs to. Derive from it (the camera does) and replace FilterName, ClassId, Pause or
// the destructor as needed; the pin is reached with Pin().
//
// Identity and lifetime: the filter, its pin and its IAMFilterMiscFlags face are one COM object
// with one reference count. The pin's AddRef and Release go to the filter, so whoever holds the
// pin (or any of its faces, or an enumerator) keeps the whole filter alive, and the pin always
// has its filter.
//
// Streaming state, as a live source keeps it: samples leave only while the filter runs. Pause
// delivers nothing and GetState reports VFW_S_CANT_CUE (a live source cannot cue a frame ahead);
// Run from stopped pauses first. Stop returns only once a delivery in progress has returned from
// the downstream pin's Receive, unless Stop is called from inside that Receive.
#pragma once

#include <windows.h>
#include <dshow.h>
#include <wrl/client.h>

#include <cstdint>
#include <memory>

#include "base/ref_counted.h"
#include "base/locks.h"
#include "dshow/source_misc_flags.h"
#include "dshow/video_formats.h"

namespace DShow {

class OutputPin;

// What a deliverer needs to know, at the moment a frame is captured, to stamp it.
struct StreamState {
    bool running = false;
    // Changes at every Run: a deliverer that sees a new value starts a new stretch of the stream
    // (times from the start, a discontinuity on its first sample).
    uint32_t run = 0;
    // Whether streamTime holds the stream time: the reference clock's time less the start time
    // given to Run. False without a clock or when the clock cannot be read.
    bool clocked = false;
    REFERENCE_TIME streamTime = 0;
};

class OutputFilter : public Base::RefCounted<IBaseFilter, SourceMiscFlags> {
public:
    // Creates the pin with (code, width, height, frame interval) as its first media type and
    // current format. The count starts at 0 (Base::RefCounted): the creator takes the first
    // reference. Throws
    // std::bad_alloc when memory runs out.
    OutputFilter(VideoFormat code, int32_t width, int32_t height, REFERENCE_TIME frameInterval);

    // IUnknown, shared by the filter, its misc-flags face and its pin; the count is RefCounted's.
    STDMETHODIMP QueryInterface(REFIID riid, void** object) override;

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

    // The display name that QueryFilterInfo reports (cut to 127 characters) while the filter has
    // not been given a name by JoinFilterGraph.
    virtual const wchar_t* FilterName() const;

    // The class identifier GetClassID reports, or null (GetClassID then gives E_NOTIMPL).
    virtual const CLSID* ClassId() const;

    // The filter's only pin; it lives exactly as long as the filter.
    OutputPin* Pin() const { return pin_.get(); }

    // The reference clock given by the graph, with its own reference (safe to use while another
    // thread changes or drops the filter's clock), or null.
    Microsoft::WRL::ComPtr<IReferenceClock> ReferenceClock() const;

    // The graph the filter has joined, with a reference of its own, or null.
    Microsoft::WRL::ComPtr<IFilterGraph> Graph() const;

    FILTER_STATE CurrentState() const;

    // The state of the stream now, with the stream time read from the reference clock.
    StreamState CurrentStreamState() const;
    // StreamState::run alone, without a look at the clock.
    uint32_t RunNumber() const;

private:
    volatile LONG state_ = State_Stopped;
    mutable Base::SlimLock lock_;  // guards every field below
    IFilterGraph* graph_ = nullptr;  // not counted
    wchar_t joinedName_[MAX_FILTER_NAME] = {};  // the name JoinFilterGraph gave; empty: none
    REFERENCE_TIME runStart_ = 0;  // the start time of the last Run
    uint32_t runNumber_ = 0;
    Microsoft::WRL::ComPtr<IReferenceClock> clock_;
    std::unique_ptr<OutputPin> pin_;  // declared last: destroyed first
};

}  // namespace DShow
