// The output settings of the camera: picture size and frame interval, with the built-in
// defaults and the rule that decides whether a set of settings can describe a video format.
// Pure logic: no platform headers.
#ifndef VCAM_CAMERA_CAMERA_SETTINGS_H
#define VCAM_CAMERA_CAMERA_SETTINGS_H

#include <cstdint>

#include "sdk/vcam_feed_format.h"

struct CameraSettings {
    int32_t width = 1920;             // pixels
    int32_t height = 1080;            // pixels
    int64_t frameInterval = 333333;   // REFERENCE_TIME: 100 ns units (333333 = 30 frames per second)
};

inline bool operator==(const CameraSettings& a, const CameraSettings& b) {
    return a.width == b.width && a.height == b.height && a.frameInterval == b.frameInterval;
}
inline bool operator!=(const CameraSettings& a, const CameraSettings& b) { return !(a == b); }

// Largest width or height of a producer's frames, the feed's own limit (sdk/vcam_feed_format.h). A
// YUY2 frame at 16384 x 16384 is 512 MiB, which still fits a signed 32-bit byte count.
constexpr int32_t kMaxFrameDimension = 16384;

// Largest width or height the camera offers an application, from the settings file, the options
// and a producer alike. Capture applications take what a camera lists without asking whether they
// can handle it: ffmpeg refuses a picture of 16384 x 16384 as invalid and then spins on the failed
// stream, and 4096 is the largest side real cameras list. A producer's larger frames are scaled
// down to the format the application chose.
constexpr int32_t kMaxOfferedDimension = 4096;

// Shortest frame interval the camera accepts: 1 ms (1000 frames per second), the fastest rate the
// producer tool offers. The frame worker produces one sample per interval, so a shorter one would
// have it flood the host's graph with samples and hardly ever sleep.
constexpr int64_t kMinFrameInterval = VCAM_MIN_FRAME_INTERVAL;

// Longest frame interval the camera accepts: 10 s (0.1 frames per second).
constexpr int64_t kMaxFrameInterval = VCAM_MAX_FRAME_INTERVAL;

// True for a picture size that NV12, I420 and YUY2 can all describe: both sides positive, at most
// kMaxFrameDimension, and even (4:2:0 chroma covers 2 x 2 pixels, a YUY2 macropixel 2 pixels).
bool IsUsableFrameSize(int32_t width, int32_t height);

// True for kMinFrameInterval <= frameInterval <= kMaxFrameInterval.
bool IsUsableFrameInterval(int64_t frameInterval);

// True for a usable size of at most kMaxOfferedDimension on each side: one the camera may offer.
bool IsOfferableFrameSize(int32_t width, int32_t height);

// True when the settings can describe the camera's video formats: usable size and frame interval.
// Settings from the settings file and from the producer's header are checked with this before they
// reach the output pin; unusable ones are replaced by the defaults (a producer's header with them
// counts as not ready). The pin's own frame interval, set by the application, is paced only when
// IsUsableFrameInterval holds for it.
bool IsUsableCameraSettings(const CameraSettings& settings);

// True when the camera may offer the settings as a format: an offerable size and a usable interval.
bool IsOfferableCameraSettings(const CameraSettings& settings);

#endif
