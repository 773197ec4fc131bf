// VCamFilter's frame worker: the thread that produces one sample per frame interval.
#include <algorithm>

#include "base/com_apartment.h"
#include "camera/placeholder.h"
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
    SystemPacingClock clock(&stop_);
    return FrameClock(clock, feed_).Run(*this);
}

void VCamFilter::Prepare() { composer_->Start(OutputFormatOf(Pin()->RecordedFormat()), LoadPlaceholderView()); }

FrameOutcome VCamFilter::MakeFrame(const FrameSlot& slot) {
    if (paced_) {  // the schedule's slots since the last frame
        stretch_.frame += LONGLONG(1 + slot.skipped);
        stretch_.unclockedStart += pacedInterval_ * REFERENCE_TIME(1 + slot.skipped);
        if (slot.skipped) stretch_.discontinuity = true;
    }
    paced_ = true;
    if (!ProduceFrame()) return FrameOutcome{0, true};
    pacedInterval_ = composer_->FrameInterval();
    return FrameOutcome{pacedInterval_, false};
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
