// The placeholder picture as the frame composer takes it: an NV12 frame of its own size
// (kernels/bgr_to_nv12.h gives the layout), not owned. Pure logic.
#ifndef VCAM_CAMERA_PLACEHOLDER_VIEW_H
#define VCAM_CAMERA_PLACEHOLDER_VIEW_H

#include <cstdint>

// No picture: null pixels.
struct PlaceholderView {
    const std::uint8_t* nv12 = nullptr;
    std::int32_t width = 0;
    std::int32_t height = 0;
};

#endif
