#include "dshow/output_filter.h"

#include <mutex>
#include <new>

#include "dshow/enumerators.h"
#include "dshow/output_pin.h"
#include "dshow/source_misc_flags.h"

using Microsoft::WRL::ComPtr;

namespace DShow {

OutputFilter::OutputFilter(VideoFormat code, int32_t width, int32_t height, REFERENCE_TIME frameInterval) {
    pin_ = new OutputPin(this, code, width, height, frameInterval);
    try {
        flags_ = new SourceMiscFlags();
    } catch (...) {
        pin_->DetachFilter();
        throw;
    }
}

OutputFilter::~OutputFilter() {
    if (pin_) pin_->DetachFilter();
    {
        ComPtr<IReferenceClock> clock;
        std::lock_guard<SlimLock> guard(lock_);
        clock.Swap(clock_);
    }
    flags_.Reset();
    pin_.Reset();
}

STDMETHODIMP OutputFilter::QueryInterface(REFIID riid, void** object) {
    if (!object) return E_POINTER;
    if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IID_IPersist) ||
        IsEqualGUID(riid, IID_IMediaFilter) || IsEqualGUID(riid, IID_IBaseFilter)) {
        *object = static_cast<IBaseFilter*>(this);
        AddRef();
        return S_OK;
    }
    if (IsEqualGUID(riid, IID_IAMFilterMiscFlags) && flags_) {
        *object = static_cast<IAMFilterMiscFlags*>(flags_.Get());
        flags_->AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) OutputFilter::AddRef() { return ULONG(InterlockedIncrement(&refCount_)); }

STDMETHODIMP_(ULONG) OutputFilter::Release() {
    const LONG count = InterlockedDecrement(&refCount_);
    if (count == 0) {
        // Before any destructor runs: a pin that outlives the filter must not reach it.
        if (pin_) pin_->DetachFilter();
        delete this;
    }
    return ULONG(count);
}

bool OutputFilter::TryAddRef() {
    LONG count = refCount_;
    while (count > 0) {
        const LONG seen = InterlockedCompareExchange(&refCount_, count + 1, count);
        if (seen == count) return true;
        count = seen;
    }
    return false;
}

STDMETHODIMP OutputFilter::GetClassID(CLSID*) { return E_NOTIMPL; }

STDMETHODIMP OutputFilter::Stop() {
    // Nothing goes downstream. The graph stops the downstream filters before this one, and a
    // renderer's own Stop lets go of a delivery it holds while paused. A flush sent now would
    // reach a filter that has already stopped, and its EndFlush re-arms the renderer's wait:
    // a frame that was on its way in as the renderer stopped would then wait there for a Run
    // that never comes, and the frame worker with it.
    InterlockedExchange(&state_, State_Stopped);
    return S_OK;
}

STDMETHODIMP OutputFilter::Pause() {
    const LONG previous = InterlockedExchange(&state_, State_Paused);
    if (previous == State_Stopped) pin_->CommitAllocator();
    return S_OK;
}

STDMETHODIMP OutputFilter::Run(REFERENCE_TIME) {
    InterlockedExchange(&state_, State_Running);
    return S_OK;
}

STDMETHODIMP OutputFilter::GetState(DWORD, FILTER_STATE* state) {
    if (!state) return E_POINTER;
    *state = CurrentState();
    return S_OK;
}

FILTER_STATE OutputFilter::CurrentState() const {
    return FILTER_STATE(InterlockedCompareExchange(const_cast<volatile LONG*>(&state_), 0, 0));
}

STDMETHODIMP OutputFilter::SetSyncSource(IReferenceClock* clock) {
    ComPtr<IReferenceClock> released;
    {
        std::lock_guard<SlimLock> guard(lock_);
        if (clock_.Get() == clock) return S_OK;
        released = clock_;
        clock_ = clock;
    }
    return S_OK;  // the old clock is released here, outside the lock
}

STDMETHODIMP OutputFilter::GetSyncSource(IReferenceClock** clock) {
    if (!clock) return E_POINTER;
    std::lock_guard<SlimLock> guard(lock_);
    *clock = clock_.Get();
    if (*clock) (*clock)->AddRef();
    return S_OK;
}

ComPtr<IReferenceClock> OutputFilter::ReferenceClock() const {
    std::lock_guard<SlimLock> guard(lock_);
    return clock_;
}

STDMETHODIMP OutputFilter::EnumPins(IEnumPins** enumerator) {
    if (!enumerator) return E_POINTER;
    *enumerator = new (std::nothrow) OutputEnumPins(this, 0);
    return *enumerator ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP OutputFilter::FindPin(LPCWSTR, IPin**) { return E_NOTIMPL; }

STDMETHODIMP OutputFilter::QueryFilterInfo(FILTER_INFO* info) {
    if (!info) return E_POINTER;
    const wchar_t* name = FilterName();
    size_t length = 0;
    if (name) {
        while (length < 127 && name[length] != L'\0') ++length;
        wmemcpy(info->achName, name, length);
    }
    info->achName[length] = L'\0';
    std::lock_guard<SlimLock> guard(lock_);
    info->pGraph = graph_;
    if (graph_) graph_->AddRef();
    return S_OK;
}

STDMETHODIMP OutputFilter::JoinFilterGraph(IFilterGraph* graph, LPCWSTR) {
    std::lock_guard<SlimLock> guard(lock_);
    graph_ = graph;
    return S_OK;
}

STDMETHODIMP OutputFilter::QueryVendorInfo(LPWSTR*) { return E_NOTIMPL; }

const wchar_t* OutputFilter::FilterName() const { return L"Output Filter"; }

}  // namespace DShow
