// The capture core's layouts and the DirectShow pin's format codes, each way: the one place the
// DirectShow camera maps the one to the other. Windows only.
#ifndef VCAM_DSHOW_CAMERA_LAYOUT_CODES_H
#define VCAM_DSHOW_CAMERA_LAYOUT_CODES_H

#include "camera/frame_format.h"
#include "dshow/output_pin.h"

// The layout of a pin format code; Other for a code the core cannot draw.
inline FrameLayout FrameLayoutOf(DShow::VideoFormat code) {
    switch (code) {
        case DShow::VideoFormat::NV12: return FrameLayout::Nv12;
        case DShow::VideoFormat::I420: return FrameLayout::I420;
        case DShow::VideoFormat::YUY2: return FrameLayout::Yuy2;
        case DShow::VideoFormat::RGB24: return FrameLayout::Rgb24;
        case DShow::VideoFormat::RGB32: return FrameLayout::Rgb32;
        default: return FrameLayout::Other;
    }
}

// The pin format code of a layout the core draws; NV12 for Other.
inline DShow::VideoFormat VideoFormatOf(FrameLayout layout) {
    switch (layout) {
        case FrameLayout::I420: return DShow::VideoFormat::I420;
        case FrameLayout::Yuy2: return DShow::VideoFormat::YUY2;
        case FrameLayout::Rgb24: return DShow::VideoFormat::RGB24;
        case FrameLayout::Rgb32: return DShow::VideoFormat::RGB32;
        default: return DShow::VideoFormat::NV12;
    }
}

// The pin's recorded format as the core's.
inline FrameFormat FrameFormatOf(const DShow::PinFormat& pin) {
    return FrameFormat{FrameLayoutOf(pin.code), pin.width, pin.height, pin.frameInterval};
}

#endif
