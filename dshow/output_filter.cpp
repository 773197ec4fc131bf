#include "dshow/output_filter.h"

#include <cwchar>
#include <mutex>
#include <new>

#include "dshow/enumerators.h"
#include "dshow/output_pin.h"

using Microsoft::WRL::ComPtr;

namespace DShow {
namespace {

// Copies name into a FILTER_INFO-sized array, cut to 127 characters and terminated.
void CopyFilterName(wchar_t (&to)[MAX_FILTER_NAME], const wchar_t* name) {
    size_t length = 0;
    if (name) {
        while (length < MAX_FILTER_NAME - 1 && name[length] != L'\0') ++length;
        wmemcpy(to, name, length);
    }
    to[length] = L'\0';
}

}  // namespace

OutputFilter::OutputFilter(VideoFormat code, int32_t width, int32_t height, REFERENCE_TIME frameInterval)
    : pin_(new OutputPin(this, code, width, height, frameInterval)) {}

OutputFilter::~OutputFilter() {
    ComPtr<IReferenceClock> clock;
    {
        std::lock_guard<Base::SlimLock> guard(lock_);
        clock.Swap(clock_);
    }
    clock.Reset();
    pin_.reset();
}

STDMETHODIMP OutputFilter::QueryInterface(REFIID riid, void** object) {
    if (!object) return E_POINTER;
    if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IID_IPersist) ||
        IsEqualGUID(riid, IID_IMediaFilter) || IsEqualGUID(riid, IID_IBaseFilter)) {
        *object = static_cast<IBaseFilter*>(this);
    } else if (IsEqualGUID(riid, IID_IAMFilterMiscFlags)) {
        *object = static_cast<IAMFilterMiscFlags*>(this);
    } else {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

STDMETHODIMP OutputFilter::GetClassID(CLSID* classId) {
    if (!classId) return E_POINTER;
    const CLSID* id = ClassId();
    if (!id) return E_NOTIMPL;
    *classId = *id;
    return S_OK;
}

const CLSID* OutputFilter::ClassId() const { return nullptr; }

STDMETHODIMP OutputFilter::Stop() {
    // Nothing goes downstream. The graph stops the downstream filters before this one, and a
    // renderer's own Stop lets go of a delivery it holds while paused. A flush sent now would
    // reach a filter that has already stopped, and its EndFlush re-arms the renderer's wait:
    // a frame that was on its way in as the renderer stopped would then wait there for a Run
    // that never comes, and the frame worker with it.
    {
        std::lock_guard<Base::SlimLock> guard(lock_);
        InterlockedExchange(&state_, State_Stopped);
    }
    // No delivery starts from here on; one already inside Receive is waited for, so that a host
    // may free its sink as soon as Stop has returned.
    pin_->WaitForReceiveToReturn();
    return S_OK;
}

STDMETHODIMP OutputFilter::Pause() {
    LONG previous;
    {
        std::lock_guard<Base::SlimLock> guard(lock_);
        previous = InterlockedExchange(&state_, State_Paused);
    }
    if (previous == State_Stopped) pin_->CommitAllocator();
    return S_OK;
}

STDMETHODIMP OutputFilter::Run(REFERENCE_TIME start) {
    // The graph pauses every filter before it runs it; a caller that runs a stopped filter
    // directly gets the same pause (the allocator committed, a derived filter's start).
    if (CurrentState() == State_Stopped) {
        const HRESULT paused = Pause();
        if (FAILED(paused)) return paused;
    }
    std::lock_guard<Base::SlimLock> guard(lock_);
    runStart_ = start;
    ++runNumber_;
    InterlockedExchange(&state_, State_Running);
    return S_OK;
}

STDMETHODIMP OutputFilter::GetState(DWORD, FILTER_STATE* state) {
    if (!state) return E_POINTER;
    *state = CurrentState();
    // A live source delivers nothing while paused, so the graph must not wait for it to cue.
    return *state == State_Paused ? VFW_S_CANT_CUE : S_OK;
}

FILTER_STATE OutputFilter::CurrentState() const {
    return FILTER_STATE(InterlockedCompareExchange(const_cast<volatile LONG*>(&state_), 0, 0));
}

StreamState OutputFilter::CurrentStreamState() const {
    StreamState stream;
    ComPtr<IReferenceClock> clock;  // released after the lock
    REFERENCE_TIME start = 0;
    {
        std::lock_guard<Base::SlimLock> guard(lock_);
        stream.running = CurrentState() == State_Running;
        stream.run = runNumber_;
        start = runStart_;
        clock = clock_;
    }
    REFERENCE_TIME now = 0;
    if (stream.running && clock && SUCCEEDED(clock->GetTime(&now))) {
        stream.clocked = true;
        stream.streamTime = now - start;
    }
    return stream;
}

uint32_t OutputFilter::RunNumber() const {
    std::lock_guard<Base::SlimLock> guard(lock_);
    return runNumber_;
}

STDMETHODIMP OutputFilter::SetSyncSource(IReferenceClock* clock) {
    ComPtr<IReferenceClock> released;
    {
        std::lock_guard<Base::SlimLock> guard(lock_);
        if (clock_.Get() == clock) return S_OK;
        released = clock_;
        clock_ = clock;
    }
    return S_OK;  // the old clock is released here, outside the lock
}

STDMETHODIMP OutputFilter::GetSyncSource(IReferenceClock** clock) {
    if (!clock) return E_POINTER;
    std::lock_guard<Base::SlimLock> guard(lock_);
    *clock = clock_.Get();
    if (*clock) (*clock)->AddRef();
    return S_OK;
}

ComPtr<IFilterGraph> OutputFilter::Graph() const {
    std::lock_guard<Base::SlimLock> guard(lock_);
    return ComPtr<IFilterGraph>(graph_);
}

ComPtr<IReferenceClock> OutputFilter::ReferenceClock() const {
    std::lock_guard<Base::SlimLock> guard(lock_);
    return clock_;
}

STDMETHODIMP OutputFilter::EnumPins(IEnumPins** enumerator) {
    return NewEnumerator<OutputEnumPins>(this, 0, enumerator);
}

STDMETHODIMP OutputFilter::FindPin(LPCWSTR id, IPin** pin) {
    if (!pin) return E_POINTER;
    *pin = nullptr;
    if (!id) return E_POINTER;
    if (std::wcscmp(id, OutputPin::kId) != 0) return VFW_E_NOT_FOUND;
    *pin = pin_.get();
    (*pin)->AddRef();
    return S_OK;
}

STDMETHODIMP OutputFilter::QueryFilterInfo(FILTER_INFO* info) {
    if (!info) return E_POINTER;
    std::lock_guard<Base::SlimLock> guard(lock_);
    CopyFilterName(info->achName, joinedName_[0] != L'\0' ? joinedName_ : FilterName());
    info->pGraph = graph_;
    if (graph_) graph_->AddRef();
    return S_OK;
}

STDMETHODIMP OutputFilter::JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) {
    std::lock_guard<Base::SlimLock> guard(lock_);
    graph_ = graph;
    CopyFilterName(joinedName_, graph ? name : nullptr);
    return S_OK;
}

STDMETHODIMP OutputFilter::QueryVendorInfo(LPWSTR*) { return E_NOTIMPL; }

const wchar_t* OutputFilter::FilterName() const { return L"Output Filter"; }

}  // namespace DShow
