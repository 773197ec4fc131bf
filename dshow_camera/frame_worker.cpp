// VCamFilter's frame worker: the thread that produces one sample per frame interval.
#include <algorithm>

#include "base/com_apartment.h"
#include "camera/placeholder.h"
#include "camera/system_clock.h"
#include "dshow_camera/layout_codes.h"
#include "dshow_camera/vcam_filter.h"

namespace {

// Where the frame goes in the sample: packed in the pin's own layout, or at the downstream
// filter's stride (a renderer's surface), as the sample's rows lie.
FrameBuffer FrameBufferOf(const DShow::DeliveryBuffer& buffer) {
    const FrameFormat format = FrameFormatOf(buffer.format);
    const std::size_t capacity = std::size_t(std::max<LONG>(0, buffer.capacity));
    if (buffer.pitch > 0) return FrameBuffer::Surface(format, buffer.data, capacity, buffer.pitch);
    return FrameBuffer::Packed(format, buffer.data, capacity);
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

void VCamFilter::Prepare() { composer_.Prepare(FrameFormatOf(Pin()->RecordedFormat()), LoadPlaceholderView()); }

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
    DShow::DeliveryBuffer buffer;
    if (!pin->AcquireDeliveryBuffer(buffer)) {
        // Dropped (not running, no buffer): the producer is looked at all the same, and the pace
        // goes on.
        const DShow::PinFormat format = pin->RecordedFormat();
        FollowProducer(composer_.Compose(FrameFormatOf(format), FrameBuffer{}), format);
        return FrameOutcome{FrameOutcome::PaceOn, pin->RecordedFormat().frameInterval};
    }
    // From here until the delivery is over the worker holds a reference, so a downstream filter
    // that lets go of the camera inside Receive cannot destroy it under the worker. No reference can
    // be had when the camera is already being destroyed on another thread, which is joining us.
    if (!TryAddRef()) {
        pin->ReleaseDeliveryBuffer();
        return FrameOutcome{FrameOutcome::PaceOn, buffer.format.frameInterval};
    }
    FrameOutcome outcome{FrameOutcome::PaceOn, buffer.format.frameInterval};
    const DShow::StreamState stream = CurrentStreamState();
    if (stream.run != slot.stretch) {
        // A Run came after the clock looked: this frame is the new stretch's first, made at once.
        pin->ReleaseDeliveryBuffer();
        outcome.then = FrameOutcome::StretchBegan;
    } else {
        const ComposedFrame frame = composer_.Compose(FrameFormatOf(buffer.format), FrameBufferOf(buffer));
        if (frame.delivered != Delivered::Nothing) {
            // The pace is the negotiated format's, whatever the producer's: each frame takes its newest.
            pin->DeliverSample(TimesOf(slot, stream, PacedInterval(buffer.format.frameInterval, slot.pace)));
        } else {
            pin->ReleaseDeliveryBuffer();  // a dropped frame gives its buffer back at once
        }
        FollowProducer(frame, buffer.format);
        outcome.frameInterval = pin->RecordedFormat().frameInterval;
    }
    if (Release() == 0) outcome.then = FrameOutcome::FrontEndGone;  // destroyed on this thread
    return outcome;
}

void VCamFilter::FollowProducer(const ComposedFrame& frame, const DShow::PinFormat& format) {
    if (!frame.wantsFormat) return;
    // In the producer's own process the pin takes the producer's size and interval for the next
    // frames, which then pass at 1:1; a downstream pin that refuses the format keeps the one it
    // has, and the producer's frames are scaled into that.
    const FrameFormat& wanted = frame.wanted;
    DShow::OutputPin* pin = Pin();
    if (pin->DownstreamAccepts(format.code, wanted.width, wanted.height, wanted.frameInterval))
        pin->SetCurrentFormat(format.code, wanted.width, wanted.height, wanted.frameInterval);
}
