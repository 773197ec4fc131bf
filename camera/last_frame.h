// The last whole producer frame the camera wrote into a sample, kept as it went out (the output's
// layout and size, its rows packed whatever the sample's strides), so that a sample whose read fails carries that frame again instead of
// whatever its buffer held before. Pure logic: no platform headers.
#ifndef VCAM_CAMERA_LAST_FRAME_H
#define VCAM_CAMERA_LAST_FRAME_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "camera/frame_buffer.h"
#include "kernels/frame_scaler.h"

class LastFrame {
public:
    // Keeps the frame written with spec at sample's planes (its rows, packed). Keeps none when
    // spec writes nothing, the sample cannot hold such a frame, or the memory for it cannot be
    // had. No allocation while the frame size stays.
    void Keep(const ScaleSpec& spec, const FrameBuffer& sample);

    // Writes the kept frame at sample's planes and gives true, when one is kept for spec's target
    // layout and size and the sample holds it; otherwise writes nothing and gives false.
    bool CopyTo(const ScaleSpec& spec, const FrameBuffer& sample) const;

    // Keeps none from now on (the storage stays for the next frame).
    void Forget() { kept_ = false; }

private:
    std::vector<std::uint8_t> bytes_;
    bool kept_ = false;
    ScaleMode mode_ = ScaleMode::Nv12;
    std::int32_t width_ = 0;
    std::int32_t height_ = 0;
};

#endif
