// VCamFilter's frame worker: the thread that produces one sample per frame interval.
#include <algorithm>
#include <cstring>
#include <new>

#include "camera/channel_header.h"
#include "camera/placeholder.h"
#include "camera/system_clock.h"
#include "camera/vcam_filter.h"
#include "dshow/video_format_catalogue.h"
#include "sdk/vcam_frame_layout.h"

namespace {

// The layouts the scaler writes (every layout the pin accepts); any other pin code gets a grey
// picture.
bool IsScalerLayout(DShow::VideoFormat code) {
    return code == DShow::VideoFormat::NV12 || code == DShow::VideoFormat::I420 || code == DShow::VideoFormat::YUY2 ||
           code == DShow::VideoFormat::RGB24 || code == DShow::VideoFormat::RGB32;
}

ScaleMode ScaleModeOf(DShow::VideoFormat code) {
    switch (code) {
        case DShow::VideoFormat::I420: return ScaleMode::I420;
        case DShow::VideoFormat::YUY2: return ScaleMode::Yuy2;
        case DShow::VideoFormat::RGB24: return ScaleMode::Rgb24;
        case DShow::VideoFormat::RGB32: return ScaleMode::Rgb32;
        default: return ScaleMode::Nv12;
    }
}

constexpr uint8_t kGrey = 127;  // mid grey in NV12, I420 and YUY2 alike, and in RGB

}  // namespace

DWORD WINAPI VCamFilter::WorkerThread(void* argument) {
    auto* camera = static_cast<VCamFilter*>(argument);
    const HMODULE module = camera->workerModule_;
    // The worker creates COM objects (a memory allocator when a format change renegotiates) and
    // calls the graph's from here; a host whose own threads are all single-threaded apartments
    // has no multithreaded apartment the worker could fall into.
    const HRESULT com = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    try {
        camera->FrameWorker();
    } catch (...) {
        // Only allocation can throw, and only before a delivery: the camera lives on without frames.
    }
    if (SUCCEEDED(com)) CoUninitialize();
    FreeLibraryAndExitThread(module, 0);
    return 0;  // not reached
}

CameraSettings VCamFilter::PinSettings(const DShow::PinFormat& pin) const {
    return CameraSettings{pin.width, pin.height,
                          IsUsableFrameInterval(pin.frameInterval) ? pin.frameInterval : current_.frameInterval};
}

int32_t VCamFilter::FrameBytes(const DShow::PinFormat& pin) const {
    return std::max<int32_t>(0, DShow::ImageSizeOf(currentFormatCode_, pin.width, pin.height));
}

bool VCamFilter::FrameWorker() {
    const HANDLE events[2] = {startEvent_.Get(), stopEvent_.Get()};
    if (WaitForMultipleObjects(2, events, FALSE, INFINITE) != WAIT_OBJECT_0) return true;

    SystemPacingClock clock(stopEvent_.Get());
    uint64_t deadline = ClockNow();

    const DShow::PinFormat pin = Pin()->RecordedFormat();
    current_ = PinSettings(pin);

    if (LoadPlaceholderImage()) {
        placeholderPixels_ = PlaceholderFrame();
        PlaceholderSize(placeholderWidth_, placeholderHeight_);
    } else {
        placeholderPixels_ = nullptr;
    }
    preparedFrame_.clear();
    const ScaleSize size{current_.width, current_.height};
    channelSpec_ = ScaleSpec::For(ScaleMode::Nv12).WithSource(size).WithTarget(size);
    placeholderSpec_ = ScaleSpec::For(ScaleMode::Nv12)
                           .WithSource({int32_t(placeholderWidth_), int32_t(placeholderHeight_)})
                           .WithTarget(size);
    RebuildPlaceholderFrame(pin);

    // The schedule runs on the performance counter at absolute deadlines, whatever the state; a
    // worker held up for longer than a couple of intervals takes it up from now, so that a host
    // that held a delivery is not answered with a burst of the frames it missed.
    while (WaitForSingleObject(stopEvent_.Get(), 0) == WAIT_TIMEOUT) {
        if (!ProduceFrame()) return false;
        uint64_t skipped = 0;
        deadline = NextDeadline(deadline, uint64_t(current_.frameInterval), ClockNow(), skipped);
        stretch_.frame += LONGLONG(1 + skipped);
        stretch_.unclockedStart += current_.frameInterval * REFERENCE_TIME(1 + skipped);
        if (skipped) stretch_.discontinuity = true;
        SleepUntil(deadline, clock);
    }
    return true;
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
    times.stop = times.start + current_.frameInterval;
    times.mediaStart = stretch_.frame;
    times.mediaStop = stretch_.frame + 1;
    times.discontinuity = stretch_.discontinuity;
    stretch_.discontinuity = false;
    return times;
}

bool VCamFilter::ProduceFrame() {
    DShow::OutputPin* pin = Pin();
    DShow::PinFormat recorded = pin->RecordedFormat();
    CameraSettings next = current_;

    if (!channel_) channel_ = OpenFrameChannel();
    const int32_t state = ChannelState(channel_.get());
    int32_t seen = state;
    if (state != lastChannelState_) {
        if (state == VCAM_STATE_RUNNING) {
            const CameraSettings producer = ReadChannelSettings(channel_.get());
            if (IsUsableCameraSettings(producer))
                next = producer;
            else  // changed under our feet since ChannelState: not ready yet, look again next frame
                seen = kChannelStateUnusable;
        }
        lastChannelState_ = seen;
    }
    const bool producing = seen == VCAM_STATE_RUNNING;
    // A block that gives no frames (closed, not ready, unusable) is looked at once a frame and
    // never held on to: while any reader holds it, a producer starting again gets this same block
    // back, and cannot grow it for a larger picture.
    if (!producing) {
        CloseFrameChannel(channel_);
        next = PinSettings(recorded);
    }

    if (next != current_) {
        if (producerHost_) {
            // The host is the producer application: the pin follows the producer, 1:1, when the
            // downstream pin takes the new format. One that refuses keeps the format it has, and
            // the producer's frames are scaled into it.
            if (pin->DownstreamAccepts(recorded.code, next.width, next.height, next.frameInterval))
                pin->SetCurrentFormat(recorded.code, next.width, next.height, next.frameInterval);
            recorded = pin->RecordedFormat();
        }
        channelSpec_ = channelSpec_.WithSource({next.width, next.height}).WithTarget({recorded.width, recorded.height});
        current_ = next;
        RebuildPlaceholderFrame(recorded);
    }
    if (recorded.code != currentFormatCode_) {
        const ScaleMode mode = ScaleModeOf(recorded.code);
        channelSpec_.mode = mode;
        placeholderSpec_.mode = mode;
        currentFormatCode_ = recorded.code;
        RebuildPlaceholderFrame(recorded);
    }
    // The pin's size can change (SetFormat) while the picture source's settings stay: producer
    // frames are always scaled to the pin's size of this frame, and the placeholder is remade for
    // it when it is shown.
    if (channelSpec_.targetWidth != recorded.width || channelSpec_.targetHeight != recorded.height)
        channelSpec_ = channelSpec_.WithTarget({recorded.width, recorded.height});
    if (!producing && placeholderPixels_ && IsScalerLayout(recorded.code) && !PreparedFrameMatches(recorded))
        RebuildPlaceholderFrame(recorded);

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
    if (FillSample(recorded, producing, buffer))
        pin->DeliverSample(times);
    else
        pin->ReleaseDeliveryBuffer();  // a dropped frame gives its buffer back at once
    return Release() != 0;  // 0: destroyed on this thread, do not touch anything
}

bool VCamFilter::PreparedFrameMatches(const DShow::PinFormat& pin) const {
    return !preparedFrame_.empty() && preparedFor_.mode == ScaleModeOf(pin.code) &&
           preparedFor_.targetWidth == pin.width && preparedFor_.targetHeight == pin.height;
}

bool VCamFilter::FillSample(const DShow::PinFormat& pin, bool producing, const DShow::DeliveryBuffer& buffer) {
    const size_t capacity = size_t(std::max<LONG>(0, buffer.capacity));
    const bool scalerLayout = IsScalerLayout(pin.code);
    if (producing && scalerLayout) {
        // A frame that would not fit the sample (the pin's size was changed without new buffers)
        // is not delivered.
        const size_t target = ScaleTargetBytes(channelSpec_);
        if (target == 0 || target > capacity) return false;
        if (ReadNewestFrame(channel_.get(), channelSpec_, buffer.data)) {
            lastFrame_.Keep(channelSpec_, buffer.data);
            return true;
        }
        // A failed read (closed, stale or unusable producer, or a frame the producer kept
        // overtaking) leaves no whole frame in the sample: the last whole one goes out again, else
        // the camera's own picture. The next frame opens the channel again.
        CloseFrameChannel(channel_);
        if (lastFrame_.CopyTo(channelSpec_, buffer.data, capacity)) return true;
        if (placeholderPixels_ && !PreparedFrameMatches(pin)) RebuildPlaceholderFrame(pin);
    } else {
        lastFrame_.Forget();  // a producer that comes back starts afresh
    }
    return FillOwnPicture(pin, buffer, capacity);
}

bool VCamFilter::FillOwnPicture(const DShow::PinFormat& pin, const DShow::DeliveryBuffer& buffer,
                                size_t capacity) const {
    if (IsScalerLayout(pin.code) && PreparedFrameMatches(pin) && preparedFrame_.size() <= capacity) {
        std::memcpy(buffer.data, preparedFrame_.data(), preparedFrame_.size());
        return true;
    }
    // Grey fits every uncompressed layout; a format without a frame size (compressed) gets nothing.
    const size_t bytes = std::min(size_t(FrameBytes(pin)), capacity);
    if (bytes == 0) return false;
    std::memset(buffer.data, kGrey, bytes);
    return true;
}

void VCamFilter::RebuildPlaceholderFrame(const DShow::PinFormat& pin) {
    if (!placeholderPixels_) return;
    preparedFor_ = ScaleSpec{};
    // Only the scaler's layouts have a placeholder picture; other formats show grey.
    if (!IsScalerLayout(currentFormatCode_)) {
        preparedFrame_.clear();
        return;
    }
    placeholderSpec_ = placeholderSpec_.WithSource({int32_t(placeholderWidth_), int32_t(placeholderHeight_)})
                           .WithTarget({pin.width, pin.height});
    const size_t bytes = ScaleTargetBytes(placeholderSpec_);
    if (bytes == 0 || ScaleSourceBytes(placeholderSpec_.sourceWidth, placeholderSpec_.sourceHeight) == 0) {
        preparedFrame_.clear();
        return;
    }
    try {
        preparedFrame_.resize(bytes);  // keeps the storage when the size stays
    } catch (const std::bad_alloc&) {
        preparedFrame_ = std::vector<uint8_t>();  // none: grey until the next rebuild
        return;
    }
    ScaleFrame(placeholderSpec_, preparedFrame_.data(), placeholderPixels_);
    preparedFor_ = placeholderSpec_;
}
