// VCamFilter: the virtual camera as a DirectShow source filter. It is the framework's OutputFilter
// with one pin offering NV12, I420, YUY2, RGB24 and RGB32, plus the camera's frame worker: one
// thread that, from the first Pause on until the camera is destroyed, runs the frame clock
// (camera/frame_clock.h) at the frame interval of the pin's format, beginning its schedule afresh at
// every Run, and captures and delivers a sample at each deadline while the filter runs. The
// samples carry the producer's newest frame from the feed, else the placeholder picture,
// else mid-grey, stamped with the stream time at which they were captured. Which picture, at which
// size, is the frame composer's decision (camera/frame_composer.h); the worker's step is the pin's
// side of a frame: a buffer, the composer's frame in it, the delivery. Windows only.
//
// Lifetime and threads:
//  - Create builds the camera whole or not at all and never throws; the COM class factory calls it.
//  - The worker holds a reference on the camera only while it fills and delivers a sample, so a
//    downstream filter that drops the last reference inside Receive ends the camera on the worker
//    thread after the delivery: the destructor then lets the thread run out instead of joining it.
//  - Destruction on any other thread sets the stop event (which also ends the worker's sleep),
//    decommits the pin's allocator (which ends a wait for a buffer) and joins the worker.
//  - The worker thread is in the multithreaded apartment for its life (it creates allocators when
//    a format change renegotiates, whatever apartments the host's own threads are in).
//  - The worker thread holds a reference on the module that contains this code and releases it as
//    its very last act, so the DLL cannot be unloaded under a thread that is still running out.
#ifndef VCAM_DSHOW_CAMERA_VCAM_FILTER_H
#define VCAM_DSHOW_CAMERA_VCAM_FILTER_H

#include <cstdint>

#include "base/live_objects.h"
#include "base/stop_request.h"
#include "base/unique_handle.h"
#include "camera/camera_setup.h"
#include "camera/feed_reader.h"
#include "camera/frame_clock.h"
#include "camera/frame_composer.h"
#include "dshow/output_filter.h"
#include "dshow/output_pin.h"

class VCamFilter : public DShow::OutputFilter, private FrameStep {
public:
    // Builds a camera holding one reference, which passes to the caller. E_POINTER for a null out
    // pointer; E_OUTOFMEMORY, or the error of the failed event or thread creation, with *camera set
    // to null when the camera cannot be built.
    static HRESULT Create(VCamFilter** camera);

    // The base Pause, then releases the frame worker (only the first Pause has an effect on it).
    STDMETHODIMP Pause() override;
    // The base Run, then wakes the frame worker: its schedule begins afresh with the first frame
    // at once.
    STDMETHODIMP Run(REFERENCE_TIME start) override;

    const wchar_t* FilterName() const override;
    const CLSID* ClassId() const override;

    ~VCamFilter() override;

    // For tests: the worker thread's id.
    DWORD WorkerThreadId() const { return workerThreadId_; }

private:
    VCamFilter();  // the base filter and the fields; throws std::bad_alloc
    HRESULT Start();  // events, formats, settings, worker thread

    static DWORD WINAPI WorkerThread(void* camera);
    // The worker's body: the frame clock from the first Pause on. False when the camera was
    // destroyed on the worker thread: the caller must then not touch it.
    bool FrameWorker();
    // FrameStep: the placeholder and the composer's start; the filter's run number (every Run
    // begins a stretch); one frame.
    void Prepare() override;
    std::uint32_t Stretch() override;
    FrameOutcome MakeFrame(const FrameSlot& slot) override;
    // In the producer's process: has the pin take the format the composer wants, when it does.
    void FollowProducer(const ComposedFrame& frame, const DShow::PinFormat& format);
    // Declared first, so destroyed last: the camera counts among the module's living objects
    // (Base::LiveObjectCount, which holds the DLL loaded) until its last member is gone.
    Base::LiveObject living_;
    Base::UniqueHandle workerThread_;
    DWORD workerThreadId_ = 0;
    HMODULE workerModule_ = nullptr;  // the module reference the worker releases when it ends
    Base::UniqueHandle startEvent_;
    Base::UniqueHandle runEvent_;  // auto-reset: a Run ends the worker's wait
    REFERENCE_TIME firstInterval_ = 0;  // the pace until the pin's format gives a usable one
    Base::StopRequest stop_;  // the worker's end, asked for by the destructor
    FeedReader feed_;  // the feed by its plain name, for the frames and the settings alike
    const CameraSetup setup_;  // the formats and options at creation, read through feed_
    FrameComposer composer_;  // the picture decisions, made by the worker, with setup_'s options
};

#endif
