#include "camera/frame_composer.h"

#include <new>

#include "camera/feed_header.h"
#include "kernels/picture_copy.h"
#include "sdk/vcam_feed_format.h"

namespace {

constexpr std::uint8_t kGrey = 127;  // mid grey in NV12, I420 and YUY2 alike, and in RGB

bool SameSpec(const ScaleSpec& a, const ScaleSpec& b) {
    return a.mode == b.mode && a.sourceWidth == b.sourceWidth && a.sourceHeight == b.sourceHeight &&
           a.targetWidth == b.targetWidth && a.targetHeight == b.targetHeight && a.options == b.options;
}

}  // namespace

ScaleSpec FrameComposer::SpecFor(const FrameFormat& output, std::int32_t sourceWidth, std::int32_t sourceHeight) const {
    return ScaleSpec::For(ScaleModeOf(output.layout))
        .WithSource({sourceWidth, sourceHeight})
        .WithTarget({output.width, output.height})
        .WithOptions(picture_);
}

void FrameComposer::Prepare(const FrameFormat& output, const PlaceholderView& placeholder) {
    placeholder_ = placeholder;
    prepared_.clear();
    preparedFor_ = ScaleSpec{};
    if (placeholder_.nv12 != nullptr && IsDrawable(output.layout))
        PreparePlaceholder(SpecFor(output, placeholder_.width, placeholder_.height));
}

void FrameComposer::LookAtSource() {
    const std::int32_t state = source_.State();
    std::int32_t seen = state;
    if (state == VCAM_STATE_RUNNING) {
        // Asked at every look: another producer may have taken the feed over without the state
        // leaving running in between (the last one ended without closing, the next one was given
        // the feed), and it is followed from its first frame on.
        const CameraSettings settings = source_.Settings();
        if (!IsUsableCameraSettings(settings)) {
            seen = kFeedStateUnusable;  // changed under our feet since State: looked at again next frame
        } else if (lastState_ != VCAM_STATE_RUNNING || settings != producer_) {
            producer_ = settings;
            lastFrame_.Forget();  // the last producer's frame is no frame of this one
        }
    }
    lastState_ = seen;
    producing_ = lastState_ == VCAM_STATE_RUNNING;
    // A source that gives no frames (closed, not ready, unusable) is looked at once a frame and
    // never held on to: while any reader holds the feed, a producer starting again gets that same
    // feed back, and cannot grow it for a larger picture.
    if (!producing_) source_.Close();
}

ComposedFrame FrameComposer::Compose(const FrameFormat& output, const FrameBuffer& buffer) {
    LookAtSource();
    ComposedFrame frame;
    if (!producing_) {
        asked_ = CameraSettings{0, 0, 0};  // a producer that comes back is followed again
    } else if (followProducer_ && producer_ != asked_) {
        asked_ = producer_;
        // A size the camera does not offer is not asked for: the producer's frames are scaled
        // into the output's format instead.
        if (IsOfferableCameraSettings(producer_) &&
            producer_ != CameraSettings{output.width, output.height, output.frameInterval}) {
            frame.wantsFormat = true;
            frame.wanted = FrameFormat{output.layout, producer_.width, producer_.height, producer_.frameInterval};
        }
    }
    frame.delivered = Write(output, buffer);
    if (frame.delivered != Delivered::Nothing) buffer.ZeroRowPadding(output);
    return frame;
}

Delivered FrameComposer::Write(const FrameFormat& output, const FrameBuffer& buffer) {
    if (!producing_) lastFrame_.Forget();  // a producer that comes back starts afresh
    // A frame goes out whole or not at all: a buffer that cannot hold the output's frame at its
    // planes (its format changed without new buffers, a stride the memory does not hold) gets none.
    if (!buffer.Holds(output)) return Delivered::Nothing;
    if (producing_) {
        const ScaleSpec spec = SpecFor(output, producer_.width, producer_.height);
        if (source_.ReadNewestFrame(spec, buffer)) {
            // Keeping every frame would cost a copy of the output per frame; only a frame whose
            // next read may fail is kept (a frozen producer is foreseen a read ahead). Any other
            // frame makes the kept one stale, and it is forgotten.
            if (source_.NextReadAtRisk()) {
                lastFrame_.Keep(spec, buffer);
            } else {
                lastFrame_.Forget();
            }
            return Delivered::ProducerFrame;
        }
        // A failed read (closed, stale or unusable producer, or a frame the producer kept
        // overtaking) leaves no whole frame in the buffer: the last whole one goes out again when
        // it was kept, else the camera's own picture. The next frame opens the source again.
        source_.Close();
        if (lastFrame_.CopyTo(spec, buffer)) return Delivered::LastFrame;
    }
    return WriteOwnPicture(output, buffer);
}

Delivered FrameComposer::WriteOwnPicture(const FrameFormat& output, const FrameBuffer& buffer) {
    const ScaleMode mode = ScaleModeOf(output.layout);
    const ScaleSize size{output.width, output.height};
    if (placeholder_.nv12 != nullptr) {
        // Remade only for another layout or size; a remake that could not be had is not tried
        // again for the same one (grey meanwhile).
        const ScaleSpec spec = SpecFor(output, placeholder_.width, placeholder_.height);
        if (!SameSpec(spec, preparedFor_)) PreparePlaceholder(spec);
        if (prepared_.size() == FrameBytes(output) &&
            CopyPicture(mode, size, ScalePicture::Packed(mode, size.width, size.height, prepared_.data()), buffer.planes))
            return Delivered::Placeholder;
    }
    FillPicture(mode, size, kGrey, buffer.planes);
    return Delivered::Grey;
}

void FrameComposer::PreparePlaceholder(const ScaleSpec& spec) {
    preparedFor_ = spec;
    const std::size_t bytes = ScaleTargetBytes(spec);
    if (bytes == 0 || ScaleSourceBytes(spec.sourceWidth, spec.sourceHeight) == 0) {
        prepared_.clear();
        return;
    }
    try {
        prepared_.resize(bytes);  // keeps the storage when the size stays
    } catch (const std::bad_alloc&) {
        prepared_ = std::vector<std::uint8_t>();  // none: grey
        return;
    }
    ScaleFrame(spec, prepared_.data(), placeholder_.nv12);
}
