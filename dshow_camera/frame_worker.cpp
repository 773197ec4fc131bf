// VCamFilter's frame worker: the thread that produces one sample per frame interval.
#include <algorithm>

#include "base/com_apartment.h"
#include "camera/placeholder.h"
#include "camera/publish_phase_lock.h"
#include "camera/system_clock.h"
#include "dshow_camera/vcam_filter.h"
#include "dshow/video_format_catalogue.h"

namespace {

OutputLayout OutputLayoutOf(DShow::VideoFormat code) {
    switch (code) {
        case DShow::VideoFormat::NV12: return OutputLayout::Nv12;
        case DShow::VideoFormat::I420: return OutputLayout::I420;
        case DShow::VideoFormat::YUY2: return OutputLayout::Yuy2;
        case DShow::VideoFormat::RGB24: return OutputLayout::Rgb24;
        case DShow::VideoFormat::RGB32: return OutputLayout::Rgb32;
        default: return OutputLayout::Other;
    }
}

OutputFormat OutputFormatOf(const DShow::PinFormat& pin) {
    const int32_t frameBytes = DShow::ImageSizeOf(pin.code, pin.width, pin.height);
    return OutputFormat{OutputLayoutOf(pin.code), pin.width, pin.height, pin.frameInterval,
                        size_t(std::max<int32_t>(0, frameBytes))};
}

}  // namespace

DWORD WINAPI VCamFilter::WorkerThread(void* argument) {
    auto* camera = static_cast<VCamFilter*>(argument);
    const HMODULE module = camera->workerModule_;
    // The worker creates COM objects (a memory allocator when a format change renegotiates) and
    // calls the graph's from here; a host whose own threads are all single-threaded apartments
    // has no multithreaded apartment the worker could fall into.
    {
        const Base::ComApartment apartment(COINIT_MULTITHREADED);
        try {
            camera->FrameWorker();
        } catch (...) {
            // Only allocation can throw, and only before a delivery: the camera lives on without
            // frames.
        }
    }  // leaves the apartment before the module may go
    FreeLibraryAndExitThread(module, 0);
    return 0;  // not reached
}

bool VCamFilter::FrameWorker() {
    const HANDLE events[2] = {startEvent_.Get(), stop_.Event()};
    if (WaitForMultipleObjects(2, events, FALSE, INFINITE) != WAIT_OBJECT_0) return true;

    SystemPacingClock clock(stop_.Event());
    uint64_t deadline = ClockNow();

    PlaceholderView placeholder;
    uint32_t width = 0, height = 0;
    if (LoadPlaceholderImage() && PlaceholderSize(width, height))
        placeholder = PlaceholderView{PlaceholderFrame(), int32_t(width), int32_t(height)};
    composer_->Start(OutputFormatOf(Pin()->RecordedFormat()), placeholder);

    // The schedule runs on the performance counter at absolute deadlines, whatever the state; a
    // worker held up for longer than a couple of intervals takes it up from now, so that a host
    // that held a delivery is not answered with a burst of the frames it missed. While a producer
    // publishes at the camera's rate the deadlines move, a bounded nudge at a time, to shortly
    // after its publishing (camera/publish_phase_lock.h), and a frame it is late with is waited
    // for, a bounded grace past the deadline; the sample times stay the capture times.
    PublishPhaseLock phase;
    std::int64_t nudge = 0;
    while (!stop_.Requested()) {
        if (!ProduceFrame()) return false;
        uint64_t skipped = 0;
        const REFERENCE_TIME interval = composer_->FrameInterval();
        deadline = NextDeadline(deadline, uint64_t(interval), ClockNow(), skipped) + uint64_t(nudge);
        stretch_.frame += LONGLONG(1 + skipped);
        stretch_.unclockedStart += interval * REFERENCE_TIME(1 + skipped);
        if (skipped) stretch_.discontinuity = true;
        const PublishObservation seen = AwaitDeadline(deadline, clock);
        nudge = phase.Update(seen, interval);
        if (phase.Grace() > 0) AwaitLateFrame(deadline, phase.Grace(), seen.tickCounter, clock);
    }
    return true;
}

void VCamFilter::AwaitLateFrame(uint64_t deadline, int64_t grace, uint32_t seen, PacingClock& clock) {
    // Timer waits of a step each (whole milliseconds where the system has no fine timer), never a
    // spin; a stop request ends the grace at once (the stop event would not let a wait on it sleep).
    const uint64_t end = deadline + uint64_t(grace);
    const bool fine = clock.HasTimer();
    const uint64_t step = fine ? uint64_t(PublishPhaseLock::kGraceStep) : 10000;
    std::int64_t interval = 0;
    uint32_t counter = seen;
    for (uint64_t now = ClockNow(); now < end; now = ClockNow()) {
        if (!(fine ? clock.WaitUntil(std::min(end, now + step)) : clock.Sleep(1))) return;  // stopped
        if (!feed_.PublishState(counter, interval) || counter != seen) return;
    }
}

PublishObservation VCamFilter::AwaitDeadline(uint64_t deadline, PacingClock& clock) {
    PublishObservation seen;
    // Without a producer the worker wakes once per frame; with one, twice more to look at its
    // counter just before the deadline (a look at the mapped header, no read of a frame).
    std::int64_t interval = 0;
    if (feed_.PublishState(seen.farCounter, interval)) {
        seen.probesOnTime = SleepAbout(deadline - uint64_t(PublishPhaseLock::kFarProbe), clock);
        const uint64_t looked = ClockNow();
        seen.farLead = looked < deadline ? std::int64_t(deadline - looked) : 0;
        seen.producing = feed_.PublishState(seen.farCounter, seen.producerInterval);
        seen.probesOnTime = SleepAbout(deadline - uint64_t(PublishPhaseLock::kNearProbe), clock) && seen.probesOnTime;
        seen.producing = feed_.PublishState(seen.nearCounter, interval) && interval == seen.producerInterval &&
                         seen.producing;
    }
    SleepUntil(deadline, clock);
    seen.producing = seen.producing && feed_.PublishState(seen.tickCounter, interval) &&
                     interval == seen.producerInterval;
    return seen;
}

DShow::SampleTimes VCamFilter::CaptureTimes() {
    const DShow::StreamState stream = CurrentStreamState();
    if (!stretch_.started || stream.run != stretch_.run) {
        stretch_ = Stretch{};
        stretch_.started = true;
        stretch_.run = stream.run;
        stretch_.discontinuity = true;
    }
    DShow::SampleTimes times;
    times.start = stream.clocked ? stream.streamTime : stretch_.unclockedStart;
    times.stop = times.start + composer_->FrameInterval();
    times.mediaStart = stretch_.frame;
    times.mediaStop = stretch_.frame + 1;
    times.discontinuity = stretch_.discontinuity;
    stretch_.discontinuity = false;
    return times;
}

bool VCamFilter::ProduceFrame() {
    DShow::OutputPin* pin = Pin();
    DShow::PinFormat recorded = pin->RecordedFormat();
    const FormatRequest request = composer_->BeginFrame(OutputFormatOf(recorded));
    if (request.wanted) {
        // A downstream pin that refuses the producer's format keeps the one it has.
        if (pin->DownstreamAccepts(recorded.code, request.width, request.height, request.frameInterval))
            pin->SetCurrentFormat(recorded.code, request.width, request.height, request.frameInterval);
        recorded = pin->RecordedFormat();
    }
    composer_->SettleFormat(OutputFormatOf(recorded));

    DShow::DeliveryBuffer buffer;
    if (!pin->AcquireDeliveryBuffer(buffer)) return true;  // dropped; the pace goes on
    // From here until the delivery is over the worker holds a reference, so a downstream filter
    // that lets go of the camera inside Receive cannot destroy it under the worker. No reference can
    // be had when the camera is already being destroyed on another thread, which is joining us.
    if (!TryAddRef()) {
        pin->ReleaseDeliveryBuffer();
        return true;
    }
    const DShow::SampleTimes times = CaptureTimes();
    if (composer_->Compose(buffer.data, size_t(std::max<LONG>(0, buffer.capacity))))
        pin->DeliverSample(times);
    else
        pin->ReleaseDeliveryBuffer();  // a dropped frame gives its buffer back at once
    return Release() != 0;  // 0: destroyed on this thread, do not touch anything
}
