#include "camera/last_frame.h"

#include <cstring>
#include <new>

void LastFrame::Keep(const ScaleSpec& spec, const FrameBuffer& sample) {
    kept_ = false;
    const std::size_t bytes = ScaleTargetBytes(spec);
    if (bytes == 0 || sample.data == nullptr || bytes > sample.capacity) {
        return;
    }
    try {
        bytes_.resize(bytes);  // keeps the storage when the size stays
    } catch (const std::bad_alloc&) {
        bytes_ = std::vector<std::uint8_t>();
        return;
    }
    std::memcpy(bytes_.data(), sample.data, bytes);
    kept_ = true;
    mode_ = spec.mode;
    width_ = spec.targetWidth;
    height_ = spec.targetHeight;
}

bool LastFrame::CopyTo(const ScaleSpec& spec, const FrameBuffer& sample) const {
    if (!kept_ || sample.data == nullptr || spec.mode != mode_ || spec.targetWidth != width_ ||
        spec.targetHeight != height_ || bytes_.size() > sample.capacity) {
        return false;
    }
    std::memcpy(sample.data, bytes_.data(), bytes_.size());
    return true;
}
