// MediaStream: the media source's one video stream (IMFMediaStream2). It answers sample requests
// with frames of the camera's frame composer, one per frame interval of its format, on the frame
// clock (camera/frame_clock.h) that runs on a work queue of its own, stamped on the performance
// counter. Windows only.
//
// Requests and frames: RequestSample queues its token (first in, first out); at each deadline the
// stream composes a frame when a request waits and delivers it as MEMediaSample, carrying the
// oldest token as MFSampleExtension_Token. A deadline without a waiting request passes without a
// frame (a live camera drops what nobody asked for), and a request waits for the next deadline.
// The first request after a start begins the clock's schedule (a new stretch): it is answered at
// once, and the frames after it one interval apart.
//
// Locks: the source calls Prepare, Begin, Resume, End and Shutdown holding its own lock, which it
// takes before the stream's; the stream never calls the source while holding its lock.
#ifndef VCAM_MF_MEDIA_STREAM_H
#define VCAM_MF_MEDIA_STREAM_H

#include "mf/mf_platform.h"

#include <wrl/client.h>

#include <atomic>
#include <deque>
#include <memory>

#include "base/live_objects.h"
#include "base/ref_counted.h"
#include "base/stop_request.h"
#include "base/unique_handle.h"
#include "camera/feed_reader.h"
#include "camera/frame_clock.h"
#include "camera/frame_composer.h"
#include "base/locks.h"
#include "mf/event_generator.h"
#include "mf/sample_supply.h"
#include "mf/stream_formats.h"

class MediaSource;

class MediaStream final : public EventGenerator<MediaStream, IMFMediaStream2>, private FrameStep {
public:
    // A new stream of the source, holding one reference for the caller. feed: the reader the
    // source resolved its formats with, from which the frames come too; picture: the options'
    // aspect, mirror and scaling for every picture it shows.
    static HRESULT Create(MediaSource* source, IMFStreamDescriptor* descriptor, std::unique_ptr<FeedReader> feed,
                          const ScaleOptions& picture, MediaStream** stream);

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID interfaceId, void** out) override;

    // IMFMediaEventGenerator: EventGenerator, from EventQueue
    HRESULT EventQueue(Microsoft::WRL::ComPtr<IMFMediaEventQueue>& queue);

    HRESULT STDMETHODCALLTYPE GetMediaSource(IMFMediaSource** source) override;
    HRESULT STDMETHODCALLTYPE GetStreamDescriptor(IMFStreamDescriptor** descriptor) override;
    HRESULT STDMETHODCALLTYPE RequestSample(IUnknown* token) override;

    HRESULT STDMETHODCALLTYPE SetStreamState(MF_STREAM_STATE value) override;
    HRESULT STDMETHODCALLTYPE GetStreamState(MF_STREAM_STATE* value) override;

    // The source's calls. Prepare: the format of the next run and the pipeline's allocator (may
    // be null); fails (and changes nothing the stream delivers) when no work queue can be had.
    HRESULT Prepare(const FrameFormat& format, IMFMediaType* type, IUnknown* allocator);
    // Starts delivering and queues MEStreamStarted with the start time.
    void Begin(const PROPVARIANT& startTime);
    // Starts delivering again without an event (SetStreamState).
    void Resume();
    // Stops delivering, lets go of the waiting tokens and, when announce is set, queues
    // MEStreamStopped.
    void End(bool announce);
    // Ends the frames for good, lets go of the work queue and shuts the event queue down; waits
    // until the frame loop is out. Not on the stream's work queue.
    void Shutdown();
    // The source is gone: GetMediaSource has nothing to give from now on.
    void DetachSource();

    // The frame loop's body, on the work queue (mf/frame_loop.h): frames until told to stop.
    void RunFrames();

private:
    MediaStream(MediaSource* source, IMFStreamDescriptor* descriptor, std::unique_ptr<FeedReader> feed,
                const ScaleOptions& picture);
    ~MediaStream() override;
    HRESULT Initialize();

    void StartLoop();   // with lock_ held
    void StopLoop();    // with lock_ held
    void WaitForLoop();  // without lock_
    // FrameStep: the samples and the composer for this run; the starts' first requests; one frame.
    void Prepare() override;
    std::uint32_t Stretch() override { return stretch_.load(std::memory_order_acquire); }
    FrameOutcome MakeFrame(const FrameSlot& slot) override;
    void ProduceFrame();
    bool Delivering();

    Base::LiveObject living_;
    // Reentrant: an event queue may call a client's callback on the thread that queues an event,
    // and that callback may come straight back into the stream.
    Base::ReentrantLock lock_;
    MediaSource* source_;  // not owned; null once the source is gone
    Microsoft::WRL::ComPtr<IMFStreamDescriptor> descriptor_;
    Microsoft::WRL::ComPtr<IMFMediaEventQueue> events_;
    bool shutDown_ = false;
    bool delivering_ = false;
    bool discontinuity_ = false;  // the next sample is the first after a start
    bool requested_ = false;      // a sample was requested since the last start
    std::atomic<std::uint32_t> stretch_{0};  // first requests after a start, so far
    Base::UniqueHandle wake_;     // auto-reset: a first request ends the frame clock's wait
    std::deque<Microsoft::WRL::ComPtr<IUnknown>> tokens_;  // waiting requests' tokens (null for none)

    // The frame loop and what it alone uses while it runs.
    DWORD workQueue_ = 0;
    bool haveWorkQueue_ = false;
    bool loopRunning_ = false;  // a loop was put on the queue and has not yet ended
    Base::StopRequest stopLoop_;
    Base::UniqueHandle loopEnded_;
    FrameFormat format_;
    Microsoft::WRL::ComPtr<IMFMediaType> type_;
    Microsoft::WRL::ComPtr<IUnknown> allocatorOffered_;
    SampleSupply samples_;
    std::unique_ptr<FeedReader> feed_;
    FrameComposer composer_;
};

#endif
