#include "mf/media_source.h"

#include <sddl.h>

#include <mutex>
#include <memory>
#include <new>
#include <utility>

#include "base/unique_handle.h"
#include "camera/settings.h"
#include "camera/system_clock.h"
#include "mf/media_stream.h"
#include "mf/create_media_source.h"
#include "mf/media_types.h"

using Microsoft::WRL::ComPtr;

namespace {

using Hold = std::lock_guard<Base::ReentrantLock>;

constexpr CameraSettings kDefaultSettings{};  // 1920 x 1080 at 333333, as the DirectShow camera's

// Turns the machine's verdict into the HRESULT a Media Foundation caller expects. The return after
// the switch catches a value outside the four enumerators.
HRESULT ResultOf(SourceVerdict verdict) {
    switch (verdict) {
        case SourceVerdict::Ok: return S_OK;
        case SourceVerdict::InvalidTransition: return MF_E_INVALID_STATE_TRANSITION;
        case SourceVerdict::ShutDown: return MF_E_SHUTDOWN;
        case SourceVerdict::WrongState: return MF_E_MEDIA_SOURCE_WRONGSTATE;
    }
    return E_UNEXPECTED;
}

// The stream's attributes, as the Frame Server reads them: a capture stream, the first, that
// shared-mode applications may open, carrying colour pictures.
HRESULT SetFrameServerStreamAttributes(IMFAttributes* attributes) {
    // All four setters run while the array is built; the loop then returns the first failure in
    // array order.
    const HRESULT steps[] = {
        attributes->SetGUID(Mf::kDeviceStreamCategory, Mf::kPinNameVideoCapture),
        attributes->SetUINT32(Mf::kDeviceStreamId, 0),
        attributes->SetUINT32(Mf::kDeviceStreamFrameServerShared, 1),
        attributes->SetUINT32(Mf::kDeviceStreamFrameSourceTypes, Mf::kFrameSourceTypeColor),
    };
    for (HRESULT step : steps)
        if (FAILED(step)) return step;
    return S_OK;
}

}  // namespace

HRESULT MediaSource::Create(const FeedOpener& opener, REFIID interfaceId, void** out) {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    MediaSource* source = new (std::nothrow) MediaSource();
    if (source == nullptr) return E_OUTOFMEMORY;
    source->AddRef();
    HRESULT hr;
    try {
        hr = source->Initialize(opener);
    } catch (const std::bad_alloc&) {
        hr = E_OUTOFMEMORY;
    }
    if (SUCCEEDED(hr)) hr = source->QueryInterface(interfaceId, out);
    source->Release();  // the caller's reference is the one QueryInterface gave
    return hr;
}

HRESULT MediaSource::Initialize(const FeedOpener& opener) {
    HRESULT hr = MFStartup(MF_VERSION, MFSTARTUP_LITE);
    if (FAILED(hr)) return hr;
    mfStarted_ = true;

    // One reader for the formats and the frames: the list shows the producer whose frames come.
    auto feed = std::make_unique<FeedReader>(opener);
    const CameraSetup setup = ReadCameraSetup(kDefaultSettings, *feed);
    const CameraSettings& resolved = setup.settings;
    formats_ = StreamFormatList(kDefaultSettings, resolved);

    std::vector<ComPtr<IMFMediaType>> types(formats_.size());
    std::vector<IMFMediaType*> typeList(formats_.size());
    for (size_t i = 0; i < formats_.size(); ++i) {
        hr = NewMediaType(formats_[i], types[i].GetAddressOf());
        if (FAILED(hr)) return hr;
        typeList[i] = types[i].Get();
    }
    hr = MFCreateStreamDescriptor(0, DWORD(typeList.size()), typeList.data(), streamDescriptor_.GetAddressOf());
    if (FAILED(hr)) return hr;
    hr = SetFrameServerStreamAttributes(streamDescriptor_.Get());
    if (FAILED(hr)) return hr;

    // The stream starts in NV12 at the camera's settings, as the DirectShow camera's pin does.
    ComPtr<IMFMediaTypeHandler> handler;
    hr = streamDescriptor_->GetMediaTypeHandler(handler.GetAddressOf());
    if (FAILED(hr)) return hr;
    FrameFormat initial;
    FindStreamFormat(formats_, FrameLayout::Nv12, resolved.width, resolved.height,
                     FrameRateOf(resolved.frameInterval), initial);
    for (size_t i = 0; i < formats_.size(); ++i)
        if (formats_[i] == initial) hr = handler->SetCurrentMediaType(types[i].Get());
    if (FAILED(hr)) return hr;

    IMFStreamDescriptor* streams[] = {streamDescriptor_.Get()};
    hr = MFCreatePresentationDescriptor(1, streams, descriptor_.GetAddressOf());
    if (SUCCEEDED(hr)) hr = descriptor_->SelectStream(0);
    if (SUCCEEDED(hr)) hr = MFCreateEventQueue(events_.GetAddressOf());
    if (SUCCEEDED(hr)) hr = MFCreateAttributes(attributes_.GetAddressOf(), 1);
    if (SUCCEEDED(hr)) hr = MediaStream::Create(this, streamDescriptor_.Get(), std::move(feed), setup.options.picture,
                                                stream_.GetAddressOf());
    return hr;
}

// Runs after a normal life and after a failed Initialize alike. The machine reports whether
// shutdown is still to be done, so the objects are not shut down again after an explicit Shutdown.
MediaSource::~MediaSource() {
    {
        Hold hold(lock_);
        if (machine_.Shutdown()) ShutdownObjects();
    }
    // The stream is counted separately and can outlive the source, for example while a frame loop
    // holds it, so it has to be told that its source is going.
    if (stream_) stream_->DetachSource();
    // Both are released by hand because members are otherwise destroyed after this body, which
    // would be after MFShutdown.
    stream_.Reset();
    events_.Reset();
    if (mfStarted_) MFShutdown();
}

// IUnknown is answered through the same base as IMFMediaSourceEx, because COM identity requires
// one fixed IUnknown pointer per object. The other interfaces are separate bases with their own
// vtables, so each needs its own cast before the pointer is stored as void.
HRESULT STDMETHODCALLTYPE MediaSource::QueryInterface(REFIID interfaceId, void** out) {
    if (out == nullptr) return E_POINTER;
    if (IsEqualGUID(interfaceId, IID_IUnknown) || IsEqualGUID(interfaceId, IID_IMFMediaEventGenerator) ||
        IsEqualGUID(interfaceId, IID_IMFMediaSource) || IsEqualGUID(interfaceId, IID_IMFMediaSourceEx)) {
        *out = static_cast<IMFMediaSourceEx*>(this);
    } else if (IsEqualGUID(interfaceId, IID_IMFGetService)) {
        *out = static_cast<IMFGetService*>(this);
    } else if (IsEqualGUID(interfaceId, __uuidof(IKsControl))) {
        *out = static_cast<IKsControl*>(this);
    } else if (IsEqualGUID(interfaceId, __uuidof(IMFSampleAllocatorControl))) {
        *out = static_cast<IMFSampleAllocatorControl*>(this);
    } else {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

HRESULT MediaSource::EventQueue(ComPtr<IMFMediaEventQueue>& queue) {
    Hold hold(lock_);
    if (machine_.Alive() != SourceVerdict::Ok) return MF_E_SHUTDOWN;
    // The copy adds a reference, so the queue stays valid for the caller once the lock is
    // released, even if the source is shut down meanwhile.
    queue = events_;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE MediaSource::GetCharacteristics(DWORD* characteristics) {
    if (characteristics == nullptr) return E_POINTER;
    Hold hold(lock_);
    if (machine_.Alive() != SourceVerdict::Ok) return MF_E_SHUTDOWN;
    *characteristics = MFMEDIASOURCE_IS_LIVE;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE MediaSource::CreatePresentationDescriptor(IMFPresentationDescriptor** descriptor) {
    if (descriptor == nullptr) return E_POINTER;
    *descriptor = nullptr;
    Hold hold(lock_);
    if (machine_.Alive() != SourceVerdict::Ok) return MF_E_SHUTDOWN;
    // The caller may select and deselect streams on its copy without changing the source's own.
    // Clone is shallow, though: the stream descriptor is shared, so a media type set through the
    // copy is set for this source too.
    return descriptor_->Clone(descriptor);
}

HRESULT MediaSource::ChosenFormat(IMFStreamDescriptor* descriptor, FrameFormat& format, IMFMediaType** type) {
    ComPtr<IMFMediaTypeHandler> handler;
    HRESULT hr = descriptor->GetMediaTypeHandler(handler.GetAddressOf());
    if (FAILED(hr)) return hr;
    hr = handler->GetCurrentMediaType(type);
    if (FAILED(hr)) return hr;
    return StreamFormatOfType(*type, formats_, format) ? S_OK : MF_E_INVALIDMEDIATYPE;
}

HRESULT STDMETHODCALLTYPE MediaSource::Start(IMFPresentationDescriptor* descriptor, const GUID* timeFormat,
                                             const PROPVARIANT* startPosition) {
    Hold hold(lock_);
    if (machine_.Alive() != SourceVerdict::Ok) return MF_E_SHUTDOWN;
    if (descriptor == nullptr || startPosition == nullptr) return E_INVALIDARG;
    if (timeFormat != nullptr && !IsEqualGUID(*timeFormat, GUID_NULL)) return MF_E_UNSUPPORTED_TIME_FORMAT;
    // A live source starts now whatever the position asks; only its type must be one of a time.
    if (startPosition->vt != VT_EMPTY && startPosition->vt != VT_I8) return MF_E_UNSUPPORTED_TIME_FORMAT;
    if (machine_.State() == SourceState::Started) return MF_E_INVALID_STATE_TRANSITION;

    DWORD count = 0;
    HRESULT hr = descriptor->GetStreamDescriptorCount(&count);
    if (FAILED(hr)) return hr;
    if (count != 1) return MF_E_INVALIDSTREAMNUMBER;
    BOOL selected = FALSE;
    ComPtr<IMFStreamDescriptor> stream;
    hr = descriptor->GetStreamDescriptorByIndex(0, &selected, stream.GetAddressOf());
    if (FAILED(hr)) return hr;
    DWORD streamId = 0;
    hr = stream->GetStreamIdentifier(&streamId);
    if (FAILED(hr)) return hr;
    if (streamId != 0) return MF_E_INVALIDSTREAMNUMBER;

    // Everything that can fail does so before the first event.
    FrameFormat format;
    ComPtr<IMFMediaType> type;
    hr = ChosenFormat(stream.Get(), format, type.GetAddressOf());
    if (SUCCEEDED(hr)) hr = stream_->Prepare(format, type.Get(), allocator_.Get());
    if (FAILED(hr)) return hr;

    const SourceTransition transition = machine_.Start(selected != FALSE);
    if (transition.verdict != SourceVerdict::Ok) return ResultOf(transition.verdict);
    PROPVARIANT startTime;
    PropVariantInit(&startTime);
    startTime.vt = VT_I8;
    startTime.hVal.QuadPart = LONGLONG(ClockNow());
    IUnknown* streamObject = static_cast<IMFMediaStream*>(stream_.Get());
    for (size_t i = 0; i < transition.eventCount; ++i) {
        switch (transition.events[i]) {
            case SourceEvent::SourceStarted:
                events_->QueueEventParamVar(MESourceStarted, GUID_NULL, S_OK, &startTime);
                break;
            case SourceEvent::NewStream:
                events_->QueueEventParamUnk(MENewStream, GUID_NULL, S_OK, streamObject);
                break;
            case SourceEvent::UpdatedStream:
                events_->QueueEventParamUnk(MEUpdatedStream, GUID_NULL, S_OK, streamObject);
                break;
            case SourceEvent::StreamStarted:
                stream_->Begin(startTime);
                break;
            default:
                break;
        }
    }
    return S_OK;
}

// Plays the machine's events in the order given, as Start does. The stream is ended with true
// here, while ChangeStreamState passes false.
HRESULT STDMETHODCALLTYPE MediaSource::Stop() {
    Hold hold(lock_);
    const SourceTransition transition = machine_.Stop();
    if (transition.verdict != SourceVerdict::Ok) return ResultOf(transition.verdict);
    for (size_t i = 0; i < transition.eventCount; ++i) {
        if (transition.events[i] == SourceEvent::SourceStopped)
            events_->QueueEventParamVar(MESourceStopped, GUID_NULL, S_OK, nullptr);
        else if (transition.events[i] == SourceEvent::StreamStopped)
            stream_->End(true);
    }
    return S_OK;
}

HRESULT STDMETHODCALLTYPE MediaSource::Pause() {
    Hold hold(lock_);
    // Pausing queues no event and does not touch the stream; the caller gets just the machine's
    // verdict.
    return ResultOf(machine_.Pause());
}

HRESULT STDMETHODCALLTYPE MediaSource::Shutdown() {
    Hold hold(lock_);
    // False means the source was already shut down, so a repeated call gets MF_E_SHUTDOWN and
    // releases nothing twice.
    if (!machine_.Shutdown()) return MF_E_SHUTDOWN;
    ShutdownObjects();
    return S_OK;
}

// Called with the lock held, once the machine has moved to shut down. From then on the Alive tests
// keep methods away from the pointers reset here. stream_ and events_ are shut down but kept,
// since the destructor still has to detach the stream.
void MediaSource::ShutdownObjects() {
    if (stream_) stream_->Shutdown();
    if (events_) events_->Shutdown();
    allocator_.Reset();
    descriptor_.Reset();
    streamDescriptor_.Reset();
    attributes_.Reset();
}

HRESULT MediaSource::ChangeStreamState(MF_STREAM_STATE value) {
    Hold hold(lock_);
    // The state is read on both sides of the change under one lock, so only a real change reaches
    // the stream. Asking for Running while it is Running returns S_OK without a second Resume; a
    // change to any other state ends the stream.
    const StreamRun before = machine_.Stream();
    const SourceVerdict verdict = machine_.SetStreamState(StreamRun(value));
    if (verdict != SourceVerdict::Ok) return ResultOf(verdict);
    const StreamRun after = machine_.Stream();
    if (before != after) {
        if (after == StreamRun::Running) {
            stream_->Resume();
        } else {
            stream_->End(false);
        }
    }
    return S_OK;
}

HRESULT STDMETHODCALLTYPE MediaSource::GetSourceAttributes(IMFAttributes** attributes) {
    if (attributes == nullptr) return E_POINTER;
    *attributes = nullptr;
    Hold hold(lock_);
    if (machine_.Alive() != SourceVerdict::Ok) return MF_E_SHUTDOWN;
    return attributes_.CopyTo(attributes);
}

HRESULT STDMETHODCALLTYPE MediaSource::GetStreamAttributes(DWORD streamId, IMFAttributes** attributes) {
    if (attributes == nullptr) return E_POINTER;
    *attributes = nullptr;
    Hold hold(lock_);
    if (machine_.Alive() != SourceVerdict::Ok) return MF_E_SHUTDOWN;
    if (streamId != 0) return MF_E_INVALIDSTREAMNUMBER;
    // The stream descriptor is the stream's attribute store: one set of values for both readers.
    return streamDescriptor_.CopyTo(attributes);
}

HRESULT STDMETHODCALLTYPE MediaSource::SetD3DManager(IUnknown*) {
    // Frames are written by the processor into system memory: a device manager has nothing to do.
    Hold hold(lock_);
    return ResultOf(machine_.Alive());
}

HRESULT STDMETHODCALLTYPE MediaSource::GetService(REFGUID, REFIID, void** out) {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    Hold hold(lock_);
    if (machine_.Alive() != SourceVerdict::Ok) return MF_E_SHUTDOWN;
    return MF_E_UNSUPPORTED_SERVICE;
}

// The camera has no controls: every property, method and event set is one it does not have.

HRESULT STDMETHODCALLTYPE MediaSource::KsProperty(PKSPROPERTY, ULONG, void*, ULONG, ULONG* bytesReturned) {
    // The count is optional and is cleared first, so it reads zero whether the answer is shut down
    // or set not found.
    if (bytesReturned != nullptr) *bytesReturned = 0;
    Hold hold(lock_);
    if (machine_.Alive() != SourceVerdict::Ok) return MF_E_SHUTDOWN;
    return Mf::kSetNotFound;
}

HRESULT STDMETHODCALLTYPE MediaSource::KsMethod(PKSMETHOD, ULONG, void*, ULONG, ULONG* bytesReturned) {
    if (bytesReturned != nullptr) *bytesReturned = 0;
    Hold hold(lock_);
    if (machine_.Alive() != SourceVerdict::Ok) return MF_E_SHUTDOWN;
    return Mf::kSetNotFound;
}

HRESULT STDMETHODCALLTYPE MediaSource::KsEvent(PKSEVENT, ULONG, void*, ULONG, ULONG* bytesReturned) {
    if (bytesReturned != nullptr) *bytesReturned = 0;
    Hold hold(lock_);
    if (machine_.Alive() != SourceVerdict::Ok) return MF_E_SHUTDOWN;
    return Mf::kSetNotFound;
}

HRESULT STDMETHODCALLTYPE MediaSource::SetDefaultAllocator(DWORD outputStreamId, IUnknown* allocator) {
    Hold hold(lock_);
    if (machine_.Alive() != SourceVerdict::Ok) return MF_E_SHUTDOWN;
    if (outputStreamId != 0) return MF_E_INVALIDSTREAMNUMBER;
    if (allocator != nullptr) {
        ComPtr<IMFVideoSampleAllocator> video;
        // The query is only a test: video lets go of its reference at the end of the block. An
        // object without the interface is refused before the assignment, so the previous allocator
        // stays in place.
        const HRESULT hr = allocator->QueryInterface(IID_IMFVideoSampleAllocator,
                                                     reinterpret_cast<void**>(video.GetAddressOf()));
        if (FAILED(hr)) return hr;
    }
    allocator_ = allocator;  // taken up by the next Start; null goes back to the stream's own samples
    return S_OK;
}

// The answer does not depend on whether an allocator has been set: the stream declares that it
// uses one it is given.
HRESULT STDMETHODCALLTYPE MediaSource::GetAllocatorUsage(DWORD outputStreamId, DWORD* inputStreamId,
                                                         MFSampleAllocatorUsage* usage) {
    if (inputStreamId == nullptr || usage == nullptr) return E_POINTER;
    Hold hold(lock_);
    if (machine_.Alive() != SourceVerdict::Ok) return MF_E_SHUTDOWN;
    if (outputStreamId != 0) return MF_E_INVALIDSTREAMNUMBER;
    *inputStreamId = 0;  // only read for DoesNotAllocate
    *usage = MFSampleAllocatorUsage_UsesProvidedAllocator;
    return S_OK;
}

HRESULT CreateMediaSource(const std::wstring& user, REFIID interfaceId, void** out) {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    // Media Foundation is imported on first use: on a system without it the first call would
    // raise the loader's exception, so the source is not made at all there. Once loaded it stays
    // (the imported functions are bound to it).
    if (GetModuleHandleW(L"mfplat.dll") == nullptr &&
        LoadLibraryExW(L"mfplat.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32) == nullptr)
        return CLASS_E_CLASSNOTAVAILABLE;
    // Construction reports its failures; the guard keeps anything unforeseen from crossing the
    // COM boundary all the same.
    try {
        // The Frame Server runs the source as Local Service in session 0 and says nothing of the
        // application's user: only a user's own class tells whose feed to show.
        if (user.empty()) return MediaSource::Create(FeedOpener::OfOwnSession(), interfaceId, out);
        PSID sid = nullptr;
        if (!ConvertStringSidToSidW(user.c_str(), &sid)) return CLASS_E_CLASSNOTAVAILABLE;
        const Base::UniqueLocalMemory freeSid(sid);
        return MediaSource::Create(FeedOpener::OfUser(sid), interfaceId, out);
    } catch (...) {
        if (out != nullptr) *out = nullptr;
        return E_UNEXPECTED;
    }
}
