#include "camera/frame_composer.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "camera/feed_header.h"
#include "sdk/vcam_feed_format.h"

namespace {

// The scaler writes every layout but Other, which gets a grey picture.
bool IsScalerLayout(OutputLayout layout) { return layout != OutputLayout::Other; }

ScaleSize SizeOf(const OutputFormat& format) { return ScaleSize{format.width, format.height}; }
ScaleSize SizeOf(const CameraSettings& settings) { return ScaleSize{settings.width, settings.height}; }

constexpr std::uint8_t kGrey = 127;  // mid grey in NV12, I420 and YUY2 alike, and in RGB

}  // namespace

ScaleMode ScaleModeOf(OutputLayout layout) {
    switch (layout) {
        case OutputLayout::I420: return ScaleMode::I420;
        case OutputLayout::Yuy2: return ScaleMode::Yuy2;
        case OutputLayout::Rgb24: return ScaleMode::Rgb24;
        case OutputLayout::Rgb32: return ScaleMode::Rgb32;
        default: return ScaleMode::Nv12;
    }
}

FrameComposer::FrameComposer(FrameSource& source, const CameraSettings& initial, bool followProducer)
    : source_(source), followProducer_(followProducer), next_(initial), current_(initial) {}

CameraSettings FrameComposer::OutputSettings(const OutputFormat& format) const {
    return CameraSettings{format.width, format.height,
                          IsUsableFrameInterval(format.frameInterval) ? format.frameInterval : current_.frameInterval};
}

void FrameComposer::Start(const OutputFormat& format, const PlaceholderView& placeholder) {
    format_ = format;
    current_ = OutputSettings(format);
    placeholder_ = placeholder;
    preparedFrame_.clear();
    feedSpec_ = ScaleSpec::For(ScaleMode::Nv12).WithSource(SizeOf(current_)).WithTarget(SizeOf(current_));
    placeholderSpec_ = ScaleSpec::For(ScaleMode::Nv12)
                           .WithSource({placeholder_.width, placeholder_.height})
                           .WithTarget(SizeOf(current_));
    RebuildPlaceholderFrame(format);
}

FormatRequest FrameComposer::BeginFrame(const OutputFormat& format) {
    format_ = format;
    next_ = current_;
    const std::int32_t state = source_.State();
    std::int32_t seen = state;
    if (state != lastState_) {
        if (state == VCAM_STATE_RUNNING) {
            const CameraSettings producer = source_.Settings();
            if (IsUsableCameraSettings(producer))
                next_ = producer;
            else  // changed under our feet since State: not ready yet, look again next frame
                seen = kFeedStateUnusable;
        }
        lastState_ = seen;
    }
    producing_ = seen == VCAM_STATE_RUNNING;
    // A source that gives no frames (closed, not ready, unusable) is looked at once a frame and
    // never held on to: while any reader holds the feed, a producer starting again gets
    // that same feed back, and cannot grow it for a larger picture.
    if (!producing_) {
        source_.Close();
        next_ = OutputSettings(format);
    }
    settingsChanged_ = next_ != current_;

    FormatRequest request;
    // In the producer's own process the output follows the producer, 1:1, when it can take the
    // new format; one that refuses keeps the format it has, and the frames are scaled into it.
    if (settingsChanged_ && followProducer_)
        request = FormatRequest{true, next_.width, next_.height, next_.frameInterval};
    return request;
}

void FrameComposer::SettleFormat(const OutputFormat& format) {
    format_ = format;
    if (settingsChanged_) {
        feedSpec_ = feedSpec_.WithSource(SizeOf(next_)).WithTarget(SizeOf(format));
        current_ = next_;
        settingsChanged_ = false;
        RebuildPlaceholderFrame(format);
    }
    if (format.layout != currentLayout_) {
        const ScaleMode mode = ScaleModeOf(format.layout);
        feedSpec_ = feedSpec_.WithMode(mode);
        placeholderSpec_ = placeholderSpec_.WithMode(mode);
        currentLayout_ = format.layout;
        RebuildPlaceholderFrame(format);
    }
    // The output's size can change (an application's SetFormat) while the picture source's
    // settings stay: producer frames are always scaled to the output's size of this frame, and the
    // placeholder is remade for it when it is shown.
    if (feedSpec_.targetWidth != format.width || feedSpec_.targetHeight != format.height)
        feedSpec_ = feedSpec_.WithTarget(SizeOf(format));
    if (!producing_ && placeholder_.nv12 && IsScalerLayout(format.layout) && !PreparedFrameMatches(format))
        RebuildPlaceholderFrame(format);
}

bool FrameComposer::PreparedFrameMatches(const OutputFormat& format) const {
    return !preparedFrame_.empty() && preparedFor_.mode == ScaleModeOf(format.layout) &&
           preparedFor_.targetWidth == format.width && preparedFor_.targetHeight == format.height;
}

bool FrameComposer::Compose(std::uint8_t* sample, std::size_t capacity) {
    if (producing_ && IsScalerLayout(format_.layout)) {
        // A frame that would not fit the sample (the output's size was changed without new
        // buffers) is not delivered.
        const std::size_t target = ScaleTargetBytes(feedSpec_);
        if (target == 0 || target > capacity) return false;
        if (source_.ReadNewestFrame(feedSpec_, sample)) {
            // Keeping every frame would cost a copy of the output per frame; only a frame whose
            // next read may fail is kept (a frozen producer is foreseen a read ahead). Any other
            // frame makes the kept one stale, and it is forgotten.
            if (source_.NextReadAtRisk()) lastFrame_.Keep(feedSpec_, sample);
            else lastFrame_.Forget();
            return true;
        }
        // A failed read (closed, stale or unusable producer, or a frame the producer kept
        // overtaking) leaves no whole frame in the sample: the last whole one goes out again when
        // it was kept, else the camera's own picture. The next frame opens the source again.
        source_.Close();
        if (lastFrame_.CopyTo(feedSpec_, sample, capacity)) return true;
        if (placeholder_.nv12 && !PreparedFrameMatches(format_)) RebuildPlaceholderFrame(format_);
    } else {
        lastFrame_.Forget();  // a producer that comes back starts afresh
    }
    return FillOwnPicture(sample, capacity);
}

bool FrameComposer::FillOwnPicture(std::uint8_t* sample, std::size_t capacity) const {
    if (IsScalerLayout(format_.layout) && PreparedFrameMatches(format_) && preparedFrame_.size() <= capacity) {
        std::memcpy(sample, preparedFrame_.data(), preparedFrame_.size());
        return true;
    }
    // Grey fits every uncompressed layout; a format without a frame size (compressed) gets nothing.
    const std::size_t bytes = std::min(format_.frameBytes, capacity);
    if (bytes == 0) return false;
    std::memset(sample, kGrey, bytes);
    return true;
}

void FrameComposer::RebuildPlaceholderFrame(const OutputFormat& format) {
    if (!placeholder_.nv12) return;
    preparedFor_ = ScaleSpec{};
    // Only the scaler's layouts have a placeholder picture; other formats show grey.
    if (!IsScalerLayout(currentLayout_)) {
        preparedFrame_.clear();
        return;
    }
    placeholderSpec_ =
        placeholderSpec_.WithSource({placeholder_.width, placeholder_.height}).WithTarget(SizeOf(format));
    const std::size_t bytes = ScaleTargetBytes(placeholderSpec_);
    if (bytes == 0 || ScaleSourceBytes(placeholderSpec_.sourceWidth, placeholderSpec_.sourceHeight) == 0) {
        preparedFrame_.clear();
        return;
    }
    try {
        preparedFrame_.resize(bytes);  // keeps the storage when the size stays
    } catch (const std::bad_alloc&) {
        preparedFrame_ = std::vector<std::uint8_t>();  // none: grey until the next rebuild
        return;
    }
    ScaleFrame(placeholderSpec_, preparedFrame_.data(), placeholder_.nv12);
    preparedFor_ = placeholderSpec_;
}
