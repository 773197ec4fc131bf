/*
 * Sizes frames through the scaler's own byte count, so a buffer check and the scaler's output
 * agree.
 */
#include "camera/frame_format.h"

ScaleMode ScaleModeOf(FrameLayout layout) {
    switch (layout) {
        case FrameLayout::I420: return ScaleMode::I420;
        case FrameLayout::Yuy2: return ScaleMode::Yuy2;
        case FrameLayout::Rgb24: return ScaleMode::Rgb24;
        case FrameLayout::Rgb32: return ScaleMode::Rgb32;
        default: return ScaleMode::Nv12;
    }
}

std::size_t FrameBytes(const FrameFormat& format) {
    // Other is caught here because ScaleModeOf would size it as Nv12.
    return IsDrawable(format.layout) ? ScaleTargetBytes(ScaleModeOf(format.layout), format.width, format.height) : 0;
}
