// Where the producer's pictures come from, as the frame composer sees it: the feed
// (camera/feed_reader.h) in the cameras, a scripted fake in tests. Pure logic.
#ifndef VCAM_CAMERA_FRAME_SOURCE_H
#define VCAM_CAMERA_FRAME_SOURCE_H

#include <cstdint>

#include "camera/camera_settings.h"
#include "camera/frame_buffer.h"
#include "kernels/frame_scaler.h"

class FrameSource {
public:
    virtual ~FrameSource() = default;
    // The producer's state word (VCAM_STATE_RUNNING, VCAM_STATE_CLOSED, anything else not ready;
    // kFeedStateUnusable when there is none), opening the source first when it is closed.
    virtual std::int32_t State() = 0;
    // The settings of the producer State found running, unchecked: the size its frames are read
    // at, which is what a read's source size must be. They change only with the producer (another
    // one that took the source over, which may happen while the state stays running); only after
    // State gave VCAM_STATE_RUNNING.
    virtual CameraSettings Settings() = 0;
    // Writes the newest frame scaled with spec at destination's planes (only where the destination
    // holds such a frame); true once it is whole. Only after State gave VCAM_STATE_RUNNING.
    virtual bool ReadNewestFrame(const ScaleSpec& spec, const FrameBuffer& destination) = 0;
    // After a whole read: whether the next read may well fail (the producer has stopped
    // publishing, or it overtakes copies), so that the frame just read is worth keeping for it.
    virtual bool NextReadAtRisk() const = 0;
    // Lets go of the source; the next State opens it again.
    virtual void Close() = 0;
};

#endif
