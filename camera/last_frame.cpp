#include "camera/last_frame.h"

#include <new>

#include "kernels/picture_copy.h"

void LastFrame::Keep(const ScaleSpec& spec, const FrameBuffer& sample) {
    kept_ = false;
    const std::size_t bytes = ScaleTargetBytes(spec);
    if (!sample.Holds(spec.mode, spec.targetWidth, spec.targetHeight)) return;
    try {
        bytes_.resize(bytes);  // keeps the storage when the size stays
    } catch (const std::bad_alloc&) {
        bytes_ = std::vector<std::uint8_t>();
        return;
    }
    const ScaleTarget kept = ScaleTarget::Packed(spec.mode, spec.targetWidth, spec.targetHeight, bytes_.data());
    if (!CopyPicture(spec.mode, spec.Target(), ScalePicture::Of(sample.planes), kept)) return;
    kept_ = true;
    mode_ = spec.mode;
    width_ = spec.targetWidth;
    height_ = spec.targetHeight;
}

bool LastFrame::CopyTo(const ScaleSpec& spec, const FrameBuffer& sample) const {
    if (!kept_ || spec.mode != mode_ || spec.targetWidth != width_ || spec.targetHeight != height_ ||
        !sample.Holds(spec.mode, spec.targetWidth, spec.targetHeight)) {
        return false;
    }
    return CopyPicture(mode_, spec.Target(), ScalePicture::Packed(mode_, width_, height_, bytes_.data()), sample.planes);
}
