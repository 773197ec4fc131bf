// A frame's format as the capture core knows it: layout, size and frame interval. The one value
// both cameras hand the core; dshow_camera/ maps it to and from the DirectShow pin's format, mf/ to
// and from Media Foundation media types, and nothing else of the tree knows either. Pure logic.
#ifndef VCAM_CAMERA_FRAME_FORMAT_H
#define VCAM_CAMERA_FRAME_FORMAT_H

#include <cstddef>
#include <cstdint>

#include "kernels/frame_scaler.h"

// The layouts the core draws (the scaler writes them all), and Other for any it cannot draw.
enum class FrameLayout : std::int32_t { Nv12, I420, Yuy2, Rgb24, Rgb32, Other };

struct FrameFormat {
    FrameLayout layout = FrameLayout::Nv12;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int64_t frameInterval = 0;  // 100 ns units
};

inline bool operator==(const FrameFormat& a, const FrameFormat& b) {
    return a.layout == b.layout && a.width == b.width && a.height == b.height && a.frameInterval == b.frameInterval;
}
inline bool operator!=(const FrameFormat& a, const FrameFormat& b) { return !(a == b); }

// Whether the core can draw the layout.
inline bool IsDrawable(FrameLayout layout) { return layout != FrameLayout::Other; }

// The scaler's mode that writes the layout; Nv12 for Other (never drawn).
ScaleMode ScaleModeOf(FrameLayout layout);

// Bytes of one frame of the format, its planes packed one after the other and each row as the
// layout lays it out (ScaleTargetBytes); 0 for Other and for a size the scaler cannot write.
std::size_t FrameBytes(const FrameFormat& format);

#endif
