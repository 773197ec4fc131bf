/*
 * Fakes for a clock, a graph, an allocator and a downstream pin, with helpers that turn media
 * types and allocator properties into text. A logged call is written to a CallLog before it is
 * refused or carried out, so a test also sees the calls that failed. The log is held by reference
 * and must outlive the fakes. The pin passes its log to the allocator it creates, which puts calls
 * on both into one sequence.
 */
#include "test_support.h"

#include <algorithm>

#include <cstdio>

#include "dshow/video_formats.h"

namespace DShowTest {

// Atomic because the last Release, and with it the destructor, may come on another thread. The
// count is process-wide, so a test zeroes it before creating its source.
std::atomic<int> TestSource::destroyed{0};

namespace {

// The cast selects the subobject of one interface: in RecordingInputPin, IPin and IMemInputPin lie
// at different addresses, and the wrong one would give the caller the wrong vtable. The added
// reference is the caller's.
template <class Face, class Self>
HRESULT Answer(Self* self, void** object) {
    *object = static_cast<Face*>(self);
    self->AddRef();
    return S_OK;
}

HRESULT NoInterface(void** object) {
    *object = nullptr;
    return E_NOINTERFACE;
}

}  // namespace

std::string PropertiesText(const ALLOCATOR_PROPERTIES& p) {
    char text[96];
    std::snprintf(text, sizeof text, "(%ld,%ld,%ld,%ld)", long(p.cBuffers), long(p.cbBuffer), long(p.cbAlign),
                  long(p.cbPrefix));
    return text;
}

// NV12 at 1920x1080 and 30 frames a second reads "201 1920x1080 @333333". An unknown format shows
// as -1, and a type without a video header shows zeros.
std::string Describe(const AM_MEDIA_TYPE& mediaType) {
    char text[128];
    const VIDEOINFOHEADER* info = DShow::VideoInfoOf(&mediaType);
    DShow::VideoFormat code{};
    const bool known = DShow::VideoFormatOf(&mediaType, code);
    std::snprintf(text, sizeof text, "%d %ldx%ld @%lld", known ? int(code) : -1,
                  info ? long(info->bmiHeader.biWidth) : 0L, info ? long(info->bmiHeader.biHeight) : 0L,
                  info ? (long long)info->AvgTimePerFrame : 0LL);
    return text;
}

DShow::MediaType VideoType(DShow::VideoFormat code, int32_t width, int32_t height, REFERENCE_TIME interval) {
    DShow::MediaType mt;
    DShow::BuildVideoMediaType(mt, code, width, height, interval);
    return mt;
}

// ---- FakeClock

STDMETHODIMP FakeClock::QueryInterface(REFIID riid, void** object) {
    if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IID_IReferenceClock)) {
        return Answer<IReferenceClock>(this, object);
    }
    return NoInterface(object);
}

// Scales ticks to 100 ns units in double, since the integer product would overflow: at 10 MHz,
// after about 25 hours of ticks.
STDMETHODIMP FakeClock::GetTime(REFERENCE_TIME* time) {
    LARGE_INTEGER counter, frequency;
    QueryPerformanceCounter(&counter);
    QueryPerformanceFrequency(&frequency);
    *time = REFERENCE_TIME(double(counter.QuadPart) * 10000000.0 / double(frequency.QuadPart));
    return S_OK;
}

// ---- FakeGraph

STDMETHODIMP FakeGraph::QueryInterface(REFIID riid, void** object) {
    if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IID_IFilterGraph)) {
        return Answer<IFilterGraph>(this, object);
    }
    return NoInterface(object);
}

// ---- RecordingAllocator

RecordingAllocator::RecordingAllocator(CallLog& log) : log_(log) {
    const HRESULT hr = CoCreateInstance(CLSID_MemoryAllocator, nullptr, CLSCTX_INPROC_SERVER, IID_IMemAllocator,
                                        reinterpret_cast<void**>(platform_.GetAddressOf()));
    EXPECT_EQ(hr, S_OK) << "the platform memory allocator";
}

STDMETHODIMP RecordingAllocator::QueryInterface(REFIID riid, void** object) {
    if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IID_IMemAllocator)) {
        return Answer<IMemAllocator>(this, object);
    }
    return NoInterface(object);
}

// The log shows what the caller asked for, not the enlarged size. A request for 100 bytes with
// bufferSizeAtLeast at 4096 is logged as 100 and reaches the platform as 4096, through a copy that
// leaves the caller's structure alone.
STDMETHODIMP RecordingAllocator::SetProperties(ALLOCATOR_PROPERTIES* wanted, ALLOCATOR_PROPERTIES* actual) {
    log_.Add(name + ".SetProperties" + PropertiesText(*wanted));
    if (FAILED(setPropertiesResult)) return setPropertiesResult;
    ALLOCATOR_PROPERTIES made = *wanted;
    made.cbBuffer = std::max(made.cbBuffer, bufferSizeAtLeast);
    return platform_->SetProperties(&made, actual);
}

STDMETHODIMP RecordingAllocator::GetProperties(ALLOCATOR_PROPERTIES* properties) {
    return platform_->GetProperties(properties);
}

STDMETHODIMP RecordingAllocator::Commit() {
    log_.Add(name + ".Commit");
    if (FAILED(commitResult)) return commitResult;
    return platform_->Commit();
}

STDMETHODIMP RecordingAllocator::Decommit() {
    log_.Add(name + ".Decommit");
    return platform_->Decommit();
}

STDMETHODIMP RecordingAllocator::GetBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* stop,
                                           DWORD flags) {
    // Logged before the platform call, which can block until a buffer is free, so a waiting caller
    // is already visible in the log.
    log_.Add(name + ".GetBuffer");
    const HRESULT hr = platform_->GetBuffer(sample, start, stop, flags);
    if (hr == S_OK && onGetBuffer) onGetBuffer(*sample);
    return hr;
}

STDMETHODIMP RecordingAllocator::ReleaseBuffer(IMediaSample* sample) { return platform_->ReleaseBuffer(sample); }

// ---- RecordingInputPin

RecordingInputPin::RecordingInputPin(CallLog& log) : log_(log) {}

STDMETHODIMP RecordingInputPin::QueryInterface(REFIID riid, void** object) {
    // IUnknown is answered through IPin because both interfaces derive from it and a direct cast
    // would be ambiguous; COM also wants one fixed IUnknown pointer per object.
    if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IID_IPin)) return Answer<IPin>(this, object);
    if (IsEqualGUID(riid, IID_IMemInputPin) && offersMemInputPin) return Answer<IMemInputPin>(this, object);
    return NoInterface(object);
}

STDMETHODIMP RecordingInputPin::ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* mediaType) {
    log_.Add("ReceiveConnection " + (mediaType ? Describe(*mediaType) : std::string("null")));
    // Copied ahead of the refusals, so a test can inspect a type that was turned down.
    if (mediaType) proposed.CopyFrom(*mediaType);
    if (FAILED(receiveConnectionResult)) return receiveConnectionResult;
    // With GUID_NULL any type passes, even a null pointer. With a subtype set, a null type or
    // another subtype is refused and connector_ keeps its former value.
    if (!IsEqualGUID(acceptedSubtype, GUID_NULL) && (!mediaType || !IsEqualGUID(mediaType->subtype, acceptedSubtype))) {
        return VFW_E_TYPE_NOT_ACCEPTED;
    }
    connector_ = connector;
    return S_OK;
}

STDMETHODIMP RecordingInputPin::QueryAccept(const AM_MEDIA_TYPE* mediaType) {
    log_.Add("QueryAccept " + (mediaType ? Describe(*mediaType) : std::string("null")));
    return queryAcceptResult;
}

STDMETHODIMP RecordingInputPin::Disconnect() {
    log_.Add("Disconnect");
    // Drops the reference to the other pin, without which two connected pins could keep each other
    // alive. Harmless when nothing is connected.
    connector_.Reset();
    return S_OK;
}

STDMETHODIMP RecordingInputPin::ConnectedTo(IPin** pin) {
    *pin = connector_.Get();
    if (!*pin) return VFW_E_NOT_CONNECTED;
    (*pin)->AddRef();
    return S_OK;
}

STDMETHODIMP RecordingInputPin::QueryDirection(PIN_DIRECTION* direction) {
    *direction = PINDIR_INPUT;
    return S_OK;
}

STDMETHODIMP RecordingInputPin::BeginFlush() {
    log_.Add("BeginFlush");
    return S_OK;
}

STDMETHODIMP RecordingInputPin::EndFlush() {
    log_.Add("EndFlush");
    return S_OK;
}

STDMETHODIMP RecordingInputPin::GetAllocator(IMemAllocator** result) {
    log_.Add("GetAllocator");
    if (FAILED(getAllocatorResult)) {
        *result = nullptr;
        return getAllocatorResult;
    }
    // Created on first request and then reused; a test may also put its own allocator here
    // beforehand. The pin keeps one reference and the caller gets another.
    if (!allocator) allocator = Adopt(new RecordingAllocator(log_));
    *result = allocator.Get();
    (*result)->AddRef();
    return S_OK;
}

STDMETHODIMP RecordingInputPin::NotifyAllocator(IMemAllocator* given, BOOL readOnly) {
    log_.Add(std::string("NotifyAllocator ") + (readOnly ? "read-only" : "writable"));
    if (FAILED(notifyResult)) return notifyResult;
    if (refusesItsOwnAllocator && allocator && given == static_cast<IMemAllocator*>(allocator.Get())) return E_FAIL;
    // Reached only when the allocator is accepted, so after a refusal both fields still describe
    // the previous one.
    notified = given;
    notifiedReadOnly = readOnly;
    return S_OK;
}

STDMETHODIMP RecordingInputPin::GetAllocatorRequirements(ALLOCATOR_PROPERTIES* properties) {
    log_.Add("GetAllocatorRequirements");
    if (SUCCEEDED(requirementsResult)) *properties = requirements;
    return requirementsResult;
}

STDMETHODIMP RecordingInputPin::Receive(IMediaSample* sample) {
    log_.Add("Receive");
    VcamTest::RecordedSample seen = VcamTest::RecordSample(sample);
    {
        // The lock covers only the insertion. onReceive runs after it is released, so the callback
        // can lock receivedMutex itself without deadlock. A failing receiveResult still leaves the
        // sample recorded.
        std::lock_guard<std::mutex> guard(receivedMutex);
        received.push_back(std::move(seen));
    }
    if (onReceive) onReceive(sample);
    return receiveResult;
}

}  // namespace DShowTest
