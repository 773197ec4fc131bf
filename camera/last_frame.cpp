/*
 * Holds one frame together with the mode and target size it was written in, and hands it back only
 * while these match.
 */
#include "camera/last_frame.h"

#include <cstring>
#include <new>

void LastFrame::Keep(const ScaleSpec& spec, const std::uint8_t* sample) {
    // Cleared first, so each early return below leaves nothing kept rather than an older frame.
    kept_ = false;
    const std::size_t bytes = ScaleTargetBytes(spec);
    if (bytes == 0 || sample == nullptr) {
        return;
    }
    try {
        bytes_.resize(bytes);  // keeps the storage when the size stays
    } catch (const std::bad_alloc&) {
        bytes_ = std::vector<std::uint8_t>();
        return;
    }
    std::memcpy(bytes_.data(), sample, bytes);
    kept_ = true;
    mode_ = spec.mode;
    width_ = spec.targetWidth;
    height_ = spec.targetHeight;
}

bool LastFrame::CopyTo(const ScaleSpec& spec, std::uint8_t* sample, std::size_t capacity) const {
    // The source size is not compared, since the kept bytes depend on the target layout alone.
    if (!kept_ || sample == nullptr || spec.mode != mode_ || spec.targetWidth != width_ ||
        spec.targetHeight != height_ || bytes_.size() > capacity) {
        return false;
    }
    std::memcpy(sample, bytes_.data(), bytes_.size());
    return true;
}
