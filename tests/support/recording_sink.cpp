#include "tests/support/recording_sink.h"

#include <cstring>
#include <utility>

#include "tests/support/recorded_sample.h"
#include "tests/support/surface_allocator.h"

namespace {

// One name for QueryId, FindPin and QueryPinInfo, so an id from QueryId finds the pin again.
// sizeof includes the terminator.
const wchar_t kPinId[] = L"In";

// The image size in the video header comes first; lSampleSize serves formats for which VideoInfoOf
// finds no such header.
long ImageBytesOf(const AM_MEDIA_TYPE& mt) {
    if (const VIDEOINFOHEADER* info = DShow::VideoInfoOf(&mt)) return static_cast<long>(info->bmiHeader.biSizeImage);
    return static_cast<long>(mt.lSampleSize);
}

// Enumerates one pin: position 0 means it is still to be given, anything higher means the end. The
// object starts with one reference, which belongs to whoever asked for it, and its own reference
// to the pin keeps the filter alive meanwhile.
class SinglePinEnum final : public IEnumPins {
public:
    SinglePinEnum(IPin* pin, ULONG position) : pin_(pin), position_(position) { pin_->AddRef(); }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (iid == IID_IUnknown || iid == IID_IEnumPins) {
            *out = static_cast<IEnumPins*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --references_;
        if (left == 0) delete this;
        return left;
    }
    HRESULT STDMETHODCALLTYPE Next(ULONG count, IPin** pins, ULONG* fetched) override {
        ULONG given = 0;
        if (count > 0 && position_ == 0) {
            pins[0] = pin_;
            pin_->AddRef();
            position_ = 1;
            given = 1;
        }
        if (fetched != nullptr) *fetched = given;
        // Asked for three pins at the start, it gives one, sets fetched to 1 and returns S_FALSE.
        return given == count ? S_OK : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE Skip(ULONG count) override {
        position_ += count;
        // From position 0, Skip(1) lands on 1 and succeeds; Skip(2) lands on 2 and returns
        // S_FALSE, as there was only one pin to pass.
        return position_ <= 1 ? S_OK : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE Reset() override {
        position_ = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Clone(IEnumPins** out) override {
        *out = new SinglePinEnum(pin_, position_);
        return S_OK;
    }

private:
    ~SinglePinEnum() { pin_->Release(); }
    std::atomic<ULONG> references_{1};
    IPin* pin_;
    ULONG position_;
};

}  // namespace

// Runs as part of the filter's destruction and drops what a connection that was never disconnected
// still holds.
RecordingSinkPin::~RecordingSinkPin() {
    if (allocator_ != nullptr) allocator_->Release();
    if (connected_ != nullptr) connected_->Release();
}

HRESULT RecordingSinkPin::QueryInterface(REFIID iid, void** out) {
    // IUnknown is reached through both bases, so it is answered through IPin each time: COM
    // compares objects by that pointer, which must not vary.
    if (iid == IID_IUnknown || iid == IID_IPin) {
        *out = static_cast<IPin*>(this);
    } else if (iid == IID_IMemInputPin) {
        *out = static_cast<IMemInputPin*>(this);
    } else {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

// The pin must not count for itself: it has no allocation of its own to delete, and reaching zero
// has to destroy the filter around it.
ULONG RecordingSinkPin::AddRef() { return filter_.AddRef(); }
ULONG RecordingSinkPin::Release() { return filter_.Release(); }

// Connections are started from the output pin, which calls ReceiveConnection here.
HRESULT RecordingSinkPin::Connect(IPin*, const AM_MEDIA_TYPE*) { return E_UNEXPECTED; }

// The checks and the format copy come before connected_ is set, so a refused connection leaves the
// pin unconnected.
HRESULT RecordingSinkPin::ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* mt) {
    if (connector == nullptr || mt == nullptr) return E_POINTER;
    if (connected_ != nullptr) return VFW_E_ALREADY_CONNECTED;
    if (filter_.state_ != State_Stopped) return VFW_E_NOT_STOPPED;
    if (FAILED(mediaType_.CopyFrom(*mt))) return E_OUTOFMEMORY;
    expectedBytes_ = ImageBytesOf(mediaType_);
    connected_ = connector;
    connected_->AddRef();
    return S_OK;
}

// The format and expected size stay as they were; ConnectionMediaType tests connected_ and so does
// not hand out the old format.
HRESULT RecordingSinkPin::Disconnect() {
    if (connected_ == nullptr) return S_FALSE;
    connected_->Release();
    connected_ = nullptr;
    if (allocator_ != nullptr) {
        allocator_->Release();
        allocator_ = nullptr;
    }
    return S_OK;
}

HRESULT RecordingSinkPin::ConnectedTo(IPin** pin) {
    if (pin == nullptr) return E_POINTER;
    *pin = connected_;
    if (connected_ == nullptr) return VFW_E_NOT_CONNECTED;
    connected_->AddRef();
    return S_OK;
}

HRESULT RecordingSinkPin::ConnectionMediaType(AM_MEDIA_TYPE* mt) {
    if (mt == nullptr) return E_POINTER;
    if (connected_ == nullptr) return VFW_E_NOT_CONNECTED;
    return SUCCEEDED(DShow::DeepCopyMediaType(mt, &mediaType_)) ? S_OK : E_OUTOFMEMORY;
}

HRESULT RecordingSinkPin::QueryPinInfo(PIN_INFO* info) {
    if (info == nullptr) return E_POINTER;
    // The caller receives a counted filter pointer and has to release it.
    info->pFilter = &filter_;
    filter_.AddRef();
    info->dir = PINDIR_INPUT;
    wcscpy(info->achName, kPinId);
    return S_OK;
}

HRESULT RecordingSinkPin::QueryDirection(PIN_DIRECTION* direction) {
    if (direction == nullptr) return E_POINTER;
    *direction = PINDIR_INPUT;
    return S_OK;
}

HRESULT RecordingSinkPin::QueryId(LPWSTR* id) {
    if (id == nullptr) return E_POINTER;
    *id = static_cast<LPWSTR>(CoTaskMemAlloc(sizeof kPinId));
    if (*id == nullptr) return E_OUTOFMEMORY;
    std::memcpy(*id, kPinId, sizeof kPinId);
    return S_OK;
}

HRESULT RecordingSinkPin::EnumMediaTypes(IEnumMediaTypes** out) {
    if (out != nullptr) *out = nullptr;
    return E_NOTIMPL;
}

HRESULT RecordingSinkPin::GetAllocator(IMemAllocator** out) {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (filter_.surfaceExtraPixels <= 0 || connected_ == nullptr) return VFW_E_NO_ALLOCATOR;
    auto* surfaces = new SurfaceAllocator(mediaType_, filter_.surfaceExtraPixels, filter_.surfaceMarker);
    if (!surfaces->Valid()) {
        surfaces->Release();
        return E_FAIL;
    }
    *out = surfaces;
    return S_OK;
}

HRESULT RecordingSinkPin::NotifyAllocator(IMemAllocator* allocator, BOOL) {
    if (allocator == nullptr) return E_POINTER;
    // Taking the new reference before dropping the old one keeps the allocator alive when the same
    // one is announced twice.
    allocator->AddRef();
    if (allocator_ != nullptr) allocator_->Release();
    allocator_ = allocator;
    return S_OK;
}

HRESULT RecordingSinkPin::Receive(IMediaSample* sample) {
    if (sample == nullptr) return E_POINTER;
    // S_FALSE tells the sender to stop delivering, without reporting an error. Such samples are
    // not counted.
    if (flushing_) return S_FALSE;
    // Paused is enough to accept samples; only Stopped refuses them.
    if (filter_.state_ == State_Stopped) return VFW_E_WRONG_STATE;
    filter_.Record(sample);
    // Called after Record, so the hook already sees this sample in the counters. It holds up the
    // sender until it returns.
    if (filter_.onReceive) filter_.onReceive(sample);
    return S_OK;
}

HRESULT RecordingSinkPin::ReceiveMultiple(IMediaSample** samples, long count, long* processed) {
    long done = 0;
    HRESULT hr = S_OK;
    // Stops at the first result other than S_OK, a flush's S_FALSE included, and returns that
    // result.
    for (; done < count && hr == S_OK; ++done) hr = Receive(samples[done]);
    if (processed != nullptr) *processed = done;
    return hr;
}

RecordingSink::RecordingSink() : pin_(*this) {}

HRESULT RecordingSink::QueryInterface(REFIID iid, void** out) {
    if (out == nullptr) return E_POINTER;
    // These interfaces form one line of inheritance, so a single pointer serves them all. The
    // pin's interfaces are reached through EnumPins or FindPin.
    if (iid == IID_IUnknown || iid == IID_IPersist || iid == IID_IMediaFilter || iid == IID_IBaseFilter) {
        *out = static_cast<IBaseFilter*>(this);
        AddRef();
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

ULONG RecordingSink::Release() {
    const ULONG left = --references_;
    if (left == 0) {
        if (clock_ != nullptr) clock_->Release();
        // Destroys pin_ too, whose destructor releases the peer pin and allocator. No member may
        // be touched afterwards, which is why the result comes from left.
        delete this;
    }
    return left;
}

HRESULT RecordingSink::GetClassID(CLSID* id) {
    if (id == nullptr) return E_POINTER;
    *id = CLSID_NULL;
    return S_OK;
}

// State changes take effect at once, even Pause, which does not wait for a first sample, so the
// time-out is ignored.
HRESULT RecordingSink::GetState(DWORD, FILTER_STATE* state) {
    if (state == nullptr) return E_POINTER;
    *state = state_;
    return S_OK;
}

HRESULT RecordingSink::SetSyncSource(IReferenceClock* clock) {
    // Same order as for the allocator: setting the current clock again must not release it in
    // between.
    if (clock != nullptr) clock->AddRef();
    if (clock_ != nullptr) clock_->Release();
    clock_ = clock;
    return S_OK;
}

HRESULT RecordingSink::GetSyncSource(IReferenceClock** clock) {
    if (clock == nullptr) return E_POINTER;
    *clock = clock_;
    if (clock_ != nullptr) clock_->AddRef();
    return S_OK;
}

HRESULT RecordingSink::EnumPins(IEnumPins** out) {
    if (out == nullptr) return E_POINTER;
    *out = new SinglePinEnum(&pin_, 0);
    return S_OK;
}

HRESULT RecordingSink::FindPin(LPCWSTR id, IPin** pin) {
    if (pin == nullptr) return E_POINTER;
    if (id != nullptr && wcscmp(id, kPinId) == 0) {
        *pin = &pin_;
        pin_.AddRef();
        return S_OK;
    }
    *pin = nullptr;
    return VFW_E_NOT_FOUND;
}

HRESULT RecordingSink::QueryFilterInfo(FILTER_INFO* info) {
    if (info == nullptr) return E_POINTER;
    wcscpy(info->achName, L"Recording sink");
    // graph_ itself is uncounted, but the pointer handed out here needs a reference for the caller
    // to release.
    info->pGraph = graph_;
    if (graph_ != nullptr) graph_->AddRef();
    return S_OK;
}

HRESULT RecordingSink::JoinFilterGraph(IFilterGraph* graph, LPCWSTR) {
    // A null graph means the filter is leaving, and clears the pointer.
    graph_ = graph;
    return S_OK;
}

void RecordingSink::Record(IMediaSample* sample) {
    DShow::MediaType changed;
    // Empty contents ask for neither hash nor copy; changed receives the attached format, if there
    // is one.
    const VcamTest::RecordedSample seen = VcamTest::RecordSample(sample, {}, &changed);
    if (seen.hasMediaType) {
        // A run-time format change arrives with the first sample in the new format.
        pin_.mediaType_ = std::move(changed);
        // Updated before the size check, so the sample that brings a format is judged by it: if
        // the image size drops from 614400 to 153600, a sample of 153600 bytes fits.
        pin_.expectedBytes_ = ImageBytesOf(pin_.mediaType_);
    }
    // A wrong sample leaves lastFirstByte_ at the value of the last fitting one, though its length
    // is still recorded below.
    if (!VcamTest::FitsFormat(seen, pin_.expectedBytes_)) {
        ++wrongSamples_;
    } else if (seen.length > 0) {
        lastFirstByte_ = seen.firstByte;
    }
    lastDataLength_ = seen.length;
    // Raised last, so a thread that sees the new count also finds the other figures of this sample
    // in place.
    ++samples_;
}
