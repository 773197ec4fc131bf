// The Media Foundation stream's formats: NV12 and YUY2 at the camera's sizes and rates, the same
// list the DirectShow camera offers for those two layouts, and the frame-rate arithmetic between a
// frame interval (100 ns units) and the ratio a media type states. Pure logic.
#ifndef VCAM_MF_STREAM_FORMATS_H
#define VCAM_MF_STREAM_FORMATS_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "camera/camera_settings.h"
#include "camera/frame_format.h"

struct FrameRate {
    std::uint32_t numerator = 0;
    std::uint32_t denominator = 0;
};

inline bool operator==(const FrameRate& a, const FrameRate& b) {
    return a.numerator == b.numerator && a.denominator == b.denominator;
}

// The layouts the stream offers, in the order it offers them for each size: NV12 (the producer's
// own layout) first, then YUY2 (what older capture applications assume a camera has).
inline constexpr FrameLayout kStreamLayouts[] = {FrameLayout::Nv12, FrameLayout::Yuy2};

// The camera's format menu (camera/format_menu.h) in the stream's layouts: every layout at the
// defaults, at the resolved settings (a running producer's, the settings file's or the options')
// when they differ, then at the common sizes.
std::vector<FrameFormat> StreamFormatList(const CameraSettings& defaults, const CameraSettings& resolved);

// The format the stream starts with: NV12 at the resolved settings.
FrameFormat InitialStreamFormat(const CameraSettings& resolved);

// The ratio a media type states for a frame interval: n / 1 or n / 1001 (the NTSC rates) when the
// interval is that ratio's 10^7 d / n truncated or rounded up, else 10000000 / interval in lowest
// terms. {0, 0} for an interval that is not positive.
FrameRate FrameRateOf(std::int64_t frameInterval);

// The frame interval of a ratio, rounded to the nearest 100 ns; 0 when either term is 0.
std::int64_t FrameIntervalOf(FrameRate rate);

// The entry of the list with this layout, size and rate; false when there is none.
bool FindStreamFormat(const std::vector<FrameFormat>& list, FrameLayout layout, std::int32_t width,
                      std::int32_t height, FrameRate rate, FrameFormat& found);

// Bytes from one row to the next in the frame's first plane.
std::int32_t StreamStride(const FrameFormat& format);

#endif
