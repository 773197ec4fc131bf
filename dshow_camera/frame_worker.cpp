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
    SystemPacingClock clock(&stop_, ClockWait::Timer, runEvent_.Get());
    return FrameClock(clock, feed_, firstInterval_).Run(*this);
}

void VCamFilter::Prepare() { composer_->Start(OutputFormatOf(Pin()->RecordedFormat()), LoadPlaceholderView()); }

std::uint32_t VCamFilter::Stretch() { return RunNumber(); }

namespace {

// The times of a frame captured now: its stream time on the graph's clock (its place on the
// schedule, from 0, without one), its frame number since Run, and a discontinuity on the first
// sample after Run and after deadlines left out.
DShow::SampleTimes TimesOf(const FrameSlot& slot, const DShow::StreamState& stream, REFERENCE_TIME interval) {
    DShow::SampleTimes times;
    times.start = stream.clocked ? stream.streamTime : slot.time;
    times.stop = times.start + interval;
    times.mediaStart = LONGLONG(slot.number);
    times.mediaStop = LONGLONG(slot.number) + 1;
    times.discontinuity = slot.number == 0 || slot.afterGap;
    return times;
}

}  // namespace

FrameOutcome VCamFilter::MakeFrame(const FrameSlot& slot) {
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

    // The pace is the negotiated format's, whatever the producer's: each frame takes its newest.
    FrameOutcome outcome{FrameOutcome::PaceOn, recorded.frameInterval};
    const REFERENCE_TIME interval = PacedInterval(recorded.frameInterval, slot.pace);
    DShow::DeliveryBuffer buffer;
    if (!pin->AcquireDeliveryBuffer(buffer)) return outcome;  // dropped; the pace goes on
    // From here until the delivery is over the worker holds a reference, so a downstream filter
    // that lets go of the camera inside Receive cannot destroy it under the worker. No reference can
    // be had when the camera is already being destroyed on another thread, which is joining us.
    if (!TryAddRef()) {
        pin->ReleaseDeliveryBuffer();
        return outcome;
    }
    const DShow::StreamState stream = CurrentStreamState();
    if (stream.run != slot.stretch) {
        // A Run came after the clock looked: this frame is the new stretch's first, made at once.
        pin->ReleaseDeliveryBuffer();
        outcome.then = FrameOutcome::StretchBegan;
    } else if (composer_->Compose(buffer.data, size_t(std::max<LONG>(0, buffer.capacity)))) {
        pin->DeliverSample(TimesOf(slot, stream, interval));
    } else {
        pin->ReleaseDeliveryBuffer();  // a dropped frame gives its buffer back at once
    }
    if (Release() == 0) outcome.then = FrameOutcome::FrontEndGone;  // destroyed on this thread
    return outcome;
}
