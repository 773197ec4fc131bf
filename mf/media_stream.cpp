#include "mf/media_stream.h"

#include <mutex>
#include <new>
#include <utility>

#include "camera/placeholder.h"
#include "camera/system_clock.h"
#include "mf/frame_loop.h"
#include "mf/media_source.h"
#include "mf/sample_lock.h"

using Microsoft::WRL::ComPtr;

namespace {

using Hold = std::lock_guard<Base::ReentrantLock>;

Base::UniqueHandle NewEvent(bool manualReset) {
    return Base::UniqueHandle(CreateEventW(nullptr, manualReset ? TRUE : FALSE, FALSE, nullptr));
}

}  // namespace

MediaStream::MediaStream(MediaSource* source, IMFStreamDescriptor* descriptor, std::unique_ptr<FeedReader> feed,
                         const ScaleOptions& picture)
    : source_(source), descriptor_(descriptor), feed_(std::move(feed)), composer_(*feed_, false, picture) {}

HRESULT MediaStream::Create(MediaSource* source, IMFStreamDescriptor* descriptor, std::unique_ptr<FeedReader> feed,
                            const ScaleOptions& picture, MediaStream** stream) {
    *stream = nullptr;
    MediaStream* made = new (std::nothrow) MediaStream(source, descriptor, std::move(feed), picture);
    if (made == nullptr) return E_OUTOFMEMORY;
    made->AddRef();
    const HRESULT hr = made->Initialize();
    if (FAILED(hr)) {
        made->Release();
        return hr;
    }
    *stream = made;
    return S_OK;
}

HRESULT MediaStream::Initialize() {
    loopEnded_ = NewEvent(true);
    wake_ = NewEvent(false);
    if (!stopLoop_.Create() || !loopEnded_ || !wake_) return E_OUTOFMEMORY;
    SetEvent(loopEnded_.Get());  // no loop yet
    return MFCreateEventQueue(events_.GetAddressOf());
}

MediaStream::~MediaStream() { Shutdown(); }

HRESULT STDMETHODCALLTYPE MediaStream::QueryInterface(REFIID interfaceId, void** out) {
    if (out == nullptr) return E_POINTER;
    if (IsEqualGUID(interfaceId, IID_IUnknown) || IsEqualGUID(interfaceId, IID_IMFMediaEventGenerator) ||
        IsEqualGUID(interfaceId, IID_IMFMediaStream) || IsEqualGUID(interfaceId, __uuidof(IMFMediaStream2))) {
        *out = static_cast<IMFMediaStream2*>(this);
        AddRef();
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

HRESULT MediaStream::EventQueue(ComPtr<IMFMediaEventQueue>& queue) {
    Hold hold(lock_);
    if (shutDown_) return MF_E_SHUTDOWN;
    queue = events_;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE MediaStream::GetMediaSource(IMFMediaSource** source) {
    if (source == nullptr) return E_POINTER;
    *source = nullptr;
    Hold hold(lock_);
    if (shutDown_ || source_ == nullptr || !source_->TryReference()) return MF_E_SHUTDOWN;
    *source = static_cast<IMFMediaSourceEx*>(source_);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE MediaStream::GetStreamDescriptor(IMFStreamDescriptor** descriptor) {
    if (descriptor == nullptr) return E_POINTER;
    *descriptor = nullptr;
    Hold hold(lock_);
    if (shutDown_) return MF_E_SHUTDOWN;
    return descriptor_.CopyTo(descriptor);
}

HRESULT STDMETHODCALLTYPE MediaStream::RequestSample(IUnknown* token) {
    Hold hold(lock_);
    if (shutDown_) return MF_E_SHUTDOWN;
    // The pipeline takes this one for "not now" and goes on; any other failure would end its session.
    if (!delivering_) return MF_E_MEDIA_SOURCE_WRONGSTATE;
    try {
        tokens_.emplace_back(token);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    if (!requested_) {
        requested_ = true;
        stretch_.fetch_add(1, std::memory_order_acq_rel);
        SetEvent(wake_.Get());
    }
    return S_OK;
}

HRESULT STDMETHODCALLTYPE MediaStream::SetStreamState(MF_STREAM_STATE value) {
    ComPtr<MediaSource> source;
    {
        Hold hold(lock_);
        if (shutDown_) return MF_E_SHUTDOWN;
        if (source_ == nullptr || !source_->TryReference()) return MF_E_SHUTDOWN;
        source.Attach(source_);
    }
    return source->ChangeStreamState(value);
}

HRESULT STDMETHODCALLTYPE MediaStream::GetStreamState(MF_STREAM_STATE* value) {
    if (value == nullptr) return E_POINTER;
    Hold hold(lock_);
    if (shutDown_) return MF_E_SHUTDOWN;
    *value = delivering_ ? MF_STREAM_STATE_RUNNING : MF_STREAM_STATE_STOPPED;
    return S_OK;
}

// The source's calls.

HRESULT MediaStream::Prepare(const FrameFormat& format, IMFMediaType* type, IUnknown* allocator) {
    // A loop told to stop may still be finishing its frame: the composer and the format are its
    // until it is out.
    WaitForLoop();
    if (!haveWorkQueue_) {
        const HRESULT hr = MFAllocateWorkQueue(&workQueue_);
        if (FAILED(hr)) return hr;
        haveWorkQueue_ = true;
    }
    format_ = format;
    type_ = type;
    allocatorOffered_ = allocator;
    return S_OK;
}

void MediaStream::Begin(const PROPVARIANT& startTime) {
    Hold hold(lock_);
    if (shutDown_) return;
    delivering_ = true;
    discontinuity_ = true;
    requested_ = false;
    events_->QueueEventParamVar(MEStreamStarted, GUID_NULL, S_OK, &startTime);
    StartLoop();
}

void MediaStream::Resume() {
    WaitForLoop();  // one told to stop may still be finishing its frame
    Hold hold(lock_);
    if (shutDown_) return;
    delivering_ = true;
    discontinuity_ = true;
    requested_ = false;
    StartLoop();
}

void MediaStream::End(bool announce) {
    Hold hold(lock_);
    if (shutDown_) return;
    delivering_ = false;
    tokens_.clear();  // requests that cannot be served any more let go of their tokens
    StopLoop();
    if (announce) events_->QueueEventParamVar(MEStreamStopped, GUID_NULL, S_OK, nullptr);
}

void MediaStream::Shutdown() {
    {
        Hold hold(lock_);
        if (shutDown_) return;
        shutDown_ = true;
        delivering_ = false;
        tokens_.clear();
        StopLoop();
    }
    WaitForLoop();
    // Here, on the source's thread, and never in the destructor: the loop's work item holds the
    // stream, so the last release can come on the work queue's own thread, and a queue cannot be
    // unlocked from its own thread (the system waits there for the item that is running).
    if (haveWorkQueue_) MFUnlockWorkQueue(workQueue_);
    haveWorkQueue_ = false;
    events_->Shutdown();
    samples_.Reset();
    allocatorOffered_.Reset();
    type_.Reset();
    feed_->Close();
}

void MediaStream::DetachSource() {
    Hold hold(lock_);
    source_ = nullptr;
}

void MediaStream::StartLoop() {
    if (loopRunning_) return;  // still running: Prepare and Resume wait for a stopped one first
    stopLoop_.Clear();  // no loop runs now
    ResetEvent(loopEnded_.Get());
    loopRunning_ = true;
    if (FAILED(FrameLoop::Put(workQueue_, this))) {
        loopRunning_ = false;
        SetEvent(loopEnded_.Get());
        delivering_ = false;
        events_->QueueEventParamVar(MEError, GUID_NULL, E_OUTOFMEMORY, nullptr);
    }
}

void MediaStream::StopLoop() {
    if (loopRunning_) stopLoop_.Request();
}

void MediaStream::WaitForLoop() {
    WaitForSingleObject(loopEnded_.Get(), INFINITE);
    Hold hold(lock_);
    loopRunning_ = false;
}

bool MediaStream::Delivering() {
    Hold hold(lock_);
    return delivering_ && !tokens_.empty();
}

// The frame loop.

void MediaStream::RunFrames() {
    try {
        SystemPacingClock clock(&stopLoop_, ClockWait::Timer, wake_.Get());
        FrameClock(clock, *feed_, format_.frameInterval).Run(*this);
    } catch (...) {
        // Only allocation can throw: the stream lives on without frames.
    }
    SetEvent(loopEnded_.Get());
}

void MediaStream::Prepare() {
    samples_.Prepare(allocatorOffered_.Get(), type_.Get(), format_);
    composer_.Prepare(format_, LoadPlaceholderView());
}

FrameOutcome MediaStream::MakeFrame(const FrameSlot&) {
    ProduceFrame();
    // The pace is the current media type's, whatever the producer's: each frame takes its newest.
    return FrameOutcome{FrameOutcome::PaceOn, format_.frameInterval};
}

void MediaStream::ProduceFrame() {
    // The stream's format is the type the pipeline chose: it stays for the run. Without a waiting
    // request (or a sample to answer it with) the producer is looked at all the same, and the
    // request waits for the next deadline.
    const LONGLONG captured = LONGLONG(ClockNow());
    ComPtr<IMFSample> sample;
    SampleLock lock;
    const bool writable = Delivering() && SUCCEEDED(samples_.Next(sample.GetAddressOf())) && lock.Lock(sample.Get(), format_);
    const ComposedFrame frame = composer_.Compose(format_, lock.Buffer());
    if (!writable || frame.delivered == Delivered::Nothing) return;
    const ComPtr<IMFMediaBuffer> written = lock.Media();
    lock.Unlock();
    written->SetCurrentLength(DWORD(FrameBytes(format_)));
    sample->SetSampleTime(captured);
    sample->SetSampleDuration(format_.frameInterval);

    Hold hold(lock_);
    if (!delivering_ || tokens_.empty()) return;  // stopped while the frame was written
    const ComPtr<IUnknown> token = tokens_.front();
    tokens_.pop_front();
    // A sample from the allocator comes back with the attributes of its last delivery.
    if (token) {
        sample->SetUnknown(MFSampleExtension_Token, token.Get());
    } else {
        sample->DeleteItem(MFSampleExtension_Token);
    }
    sample->SetUINT32(MFSampleExtension_Discontinuity, discontinuity_ ? TRUE : FALSE);
    discontinuity_ = false;
    events_->QueueEventParamUnk(MEMediaSample, GUID_NULL, S_OK, sample.Get());
}
