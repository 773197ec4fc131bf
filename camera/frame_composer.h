// The camera's picture decisions for one output: which picture a frame carries (the producer's
// newest frame, else the last whole one, else the placeholder, else grey), at the output's size
// and in its layout, when the prepared placeholder frame is remade, and, in a producer's own
// process, which format the output should follow. Pure logic: no platform headers and no capture
// stack's types, so any output (a DirectShow pin, a Media Foundation stream) can drive it.
//
// One call per frame, on the output's thread: Compose(the output's format now, the buffer to write
// into, or none when the output has no sample this time). It looks at the picture source every
// time, so that a producer that comes or goes is followed with or without samples, writes the
// frame when there is a buffer, and says what it delivered and which format it wants. Prepare
// once before the first frame. One thread at a time.
#ifndef VCAM_CAMERA_FRAME_COMPOSER_H
#define VCAM_CAMERA_FRAME_COMPOSER_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "camera/camera_settings.h"
#include "camera/frame_buffer.h"
#include "camera/frame_format.h"
#include "camera/frame_source.h"
#include "camera/last_frame.h"
#include "camera/placeholder_view.h"
#include "kernels/frame_scaler.h"

// What a frame carries.
enum class Delivered {
    ProducerFrame,  // the producer's newest frame
    LastFrame,      // the last whole producer frame again: this read failed, as the last one foresaw
    Placeholder,    // the placeholder picture
    Grey,           // mid grey: no placeholder
    Nothing,        // no frame: no buffer, one too small, or a layout the core cannot draw
};

struct ComposedFrame {
    Delivered delivered = Delivered::Nothing;
    // In a producer's own process, once each time the producer's size or interval changes to
    // differ from the output's: the format the output should take (the producer's, in the output's
    // layout) from the next frame on. An output that cannot take it keeps its own, and the
    // producer's frames are scaled into that.
    bool wantsFormat = false;
    FrameFormat wanted;
};

class FrameComposer {
public:
    // followProducer: the output should take the producer's size and interval (the host is the
    // producer's process), where the camera may offer that size (IsOfferableCameraSettings).
    // picture: how every picture, the producer's and the placeholder alike, covers the output
    // (aspect), whether it is mirrored and how it is scaled; the defaults stretch it by
    // nearest-neighbour sampling.
    FrameComposer(FrameSource& source, bool followProducer, const ScaleOptions& picture = ScaleOptions{})
        : source_(source), followProducer_(followProducer), picture_(picture) {}

    // Before the first frame: the placeholder picture, and the prepared frame of it for the
    // output's format then.
    void Prepare(const FrameFormat& output, const PlaceholderView& placeholder);

    // One frame in the output's format, written into buffer (at most its capacity).
    ComposedFrame Compose(const FrameFormat& output, const FrameBuffer& buffer);

private:
    // Looks at the source: whether a producer runs, at which settings.
    void LookAtSource();
    Delivered Write(const FrameFormat& output, const FrameBuffer& buffer);
    Delivered WriteOwnPicture(const FrameFormat& output, const FrameBuffer& buffer);
    void PreparePlaceholder(const ScaleSpec& spec);
    ScaleSpec SpecFor(const FrameFormat& output, std::int32_t sourceWidth, std::int32_t sourceHeight) const;

    FrameSource& source_;
    const bool followProducer_;
    const ScaleOptions picture_;
    std::int32_t lastState_ = 0;
    bool producing_ = false;
    CameraSettings producer_{0, 0, 0};  // the running producer's settings, as the source last gave them
    CameraSettings asked_{0, 0, 0};     // what the output was last asked to follow
    PlaceholderView placeholder_;
    std::vector<std::uint8_t> prepared_;  // the placeholder at preparedFor_; empty: none (grey)
    ScaleSpec preparedFor_{};             // the layout and size last prepared (or tried) for
    // The last whole producer frame delivered, for a sample whose read fails, kept only when the
    // source foresaw that failure; a failure it did not foresee shows the camera's own picture.
    LastFrame lastFrame_;
};

#endif
