// The camera's picture decisions for one output: which picture a frame carries (the producer's
// newest frame, else the last whole one, else the placeholder, else grey), at which size and in
// which layout, when the prepared placeholder frame is remade, and, in a producer's own process,
// which format the output should follow. Pure logic: no platform headers and no capture stack's
// types, so any output (a DirectShow pin, a Media Foundation stream) can drive it.
//
// One frame, driven by the output's thread:
//   1. BeginFrame(format): looks at the picture source; gives the format to ask the output for, in
//      a producer's own process, when the producer's settings changed.
//   2. SettleFormat(format): the output's format now (after it took or refused that format).
//   3. Compose(sample, capacity), once the output has a sample: writes the frame; false when the
//      sample is not to be delivered. An output without a sample skips it.
// Start once before the first frame. One thread at a time.
#ifndef VCAM_CAMERA_FRAME_COMPOSER_H
#define VCAM_CAMERA_FRAME_COMPOSER_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "camera/camera_settings.h"
#include "kernels/frame_scaler.h"
#include "camera/last_frame.h"
#include "camera/placeholder_view.h"

// The pixel layout of an output; Other for any the composer cannot draw (it gets grey).
enum class OutputLayout : std::int32_t { Nv12, I420, Yuy2, Rgb24, Rgb32, Other };

// The scaler's mode that writes the layout; Nv12 for Other (never drawn).
ScaleMode ScaleModeOf(OutputLayout layout);

// An output's format as the composer needs it.
struct OutputFormat {
    OutputLayout layout = OutputLayout::Nv12;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int64_t frameInterval = 0;  // 100 ns units
    // Bytes of one frame as the output describes it (what grey fills); 0 for a layout without a
    // frame size (compressed).
    std::size_t frameBytes = 0;
};

// Where the producer's pictures come from (the feed in the camera, a fake in tests).
class FrameSource {
public:
    virtual ~FrameSource() = default;
    // The producer's state word (VCAM_STATE_RUNNING, VCAM_STATE_CLOSED, anything else not ready;
    // kFeedStateUnusable when there is none), opening the source first when it is closed.
    virtual std::int32_t State() = 0;
    // The producer's settings, unchecked; only after State gave VCAM_STATE_RUNNING.
    virtual CameraSettings Settings() = 0;
    // Writes the newest frame scaled with spec into destination (ScaleTargetBytes(spec) bytes);
    // true once it is whole. Only after State gave VCAM_STATE_RUNNING.
    virtual bool ReadNewestFrame(const ScaleSpec& spec, std::uint8_t* destination) = 0;
    // After a whole read: whether the next read may well fail (the producer has stopped
    // publishing, or it overtakes copies), so that the frame just read is worth keeping for it.
    virtual bool NextReadAtRisk() const = 0;
    // Lets go of the source; the next State opens it again.
    virtual void Close() = 0;
};

// A format change the composer asks the output for; the layout stays the output's.
struct FormatRequest {
    bool wanted = false;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int64_t frameInterval = 0;
};

class FrameComposer {
public:
    // initial: the settings the output started with (its fallback frame interval). followProducer:
    // the output should take the producer's size and interval (the host is the producer's process).
    FrameComposer(FrameSource& source, const CameraSettings& initial, bool followProducer);

    // Before the first frame: the output's format then and the placeholder picture.
    void Start(const OutputFormat& format, const PlaceholderView& placeholder);

    FormatRequest BeginFrame(const OutputFormat& format);
    void SettleFormat(const OutputFormat& format);
    // Writes at most capacity bytes at sample.
    bool Compose(std::uint8_t* sample, std::size_t capacity);

    // The picture source's frame interval: the pace of the frames.
    std::int64_t FrameInterval() const { return current_.frameInterval; }

private:
    CameraSettings OutputSettings(const OutputFormat& format) const;
    bool PreparedFrameMatches(const OutputFormat& format) const;
    void RebuildPlaceholderFrame(const OutputFormat& format);
    bool FillOwnPicture(std::uint8_t* sample, std::size_t capacity) const;

    FrameSource& source_;
    const bool followProducer_;
    std::int32_t lastState_ = 0;
    bool producing_ = false;
    bool settingsChanged_ = false;
    CameraSettings next_;     // the picture source's settings this frame
    CameraSettings current_;  // the picture source's size and frame interval
    OutputLayout currentLayout_ = OutputLayout::Nv12;
    OutputFormat format_;     // the output's format this frame
    PlaceholderView placeholder_;
    ScaleSpec feedSpec_{};
    ScaleSpec placeholderSpec_{};
    std::vector<std::uint8_t> preparedFrame_;  // empty: none
    ScaleSpec preparedFor_{};                  // the layout and size preparedFrame_ was made for
    // The last whole producer frame delivered, for a sample whose read fails, kept only when the
    // source foresaw that failure; a failure it did not foresee shows the camera's own picture.
    LastFrame lastFrame_;
};

#endif
