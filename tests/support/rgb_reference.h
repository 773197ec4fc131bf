// A plain rendering of the camera's RGB pictures, one pixel at a time with a division per sample,
// written from the documented rules alone (kernels/frame_scaler.h, kernels/nv12_to_rgb.h) so that
// the tests and the end-to-end checkers compare the camera's fast path with something that shares
// no code with it.
#ifndef VCAM_TESTS_SUPPORT_RGB_REFERENCE_H
#define VCAM_TESTS_SUPPORT_RGB_REFERENCE_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace VcamTest {

// One BT.601 limited-range pixel as blue, green, red.
inline void ReferenceBgr(int y, int u, int v, std::uint8_t bgr[3]) {
    const auto clamp = [](long long value) { return std::uint8_t(std::min(255LL, std::max(0LL, value))); };
    // Floor division by 256, whatever the sign.
    const auto floor256 = [](long long value) { return value >= 0 ? value / 256 : -((-value + 255) / 256); };
    const long long c = y - 16, d = u - 128, e = v - 128;
    bgr[0] = clamp(floor256(298 * c + 516 * d + 128));
    bgr[1] = clamp(floor256(298 * c - 100 * d - 208 * e + 128));
    bgr[2] = clamp(floor256(298 * c + 409 * e + 128));
}

// The bitmap an NV12 picture sw x sh gives at dw x dh with 3 (B, G, R) or 4 (B, G, R, 255) bytes a
// pixel: rows padded with zeros to 4 bytes, bottom row first. Chroma rows and pairs past the
// source's last are clamped to it; a source narrower or shorter than 2 has neutral chroma.
inline std::vector<std::uint8_t> ReferenceRgbFrame(const std::uint8_t* nv12, long long sw, long long sh, long long dw,
                                                    long long dh, int bytesPerPixel) {
    const long long stride = (dw * bytesPerPixel + 3) / 4 * 4;
    std::vector<std::uint8_t> out(std::size_t(stride * dh), 0);
    const bool hasChroma = sw >= 2 && sh >= 2;
    for (long long i = 0; i < dh; ++i) {
        std::uint8_t* row = out.data() + (dh - 1 - i) * stride;
        const long long chromaRow = std::min(((i / 2) * sh) / dh, sh / 2 - 1);
        for (long long j = 0; j < dw; ++j) {
            const int y = nv12[((i * sh) / dh) * sw + (j * sw) / dw];
            const long long pair = std::min(((j / 2) * sw) / dw, sw / 2 - 1);
            const std::uint8_t* uv = hasChroma ? nv12 + sw * sh + chromaRow * sw + 2 * pair : nullptr;
            std::uint8_t* pixel = row + j * bytesPerPixel;
            ReferenceBgr(y, uv ? uv[0] : 128, uv ? uv[1] : 128, pixel);
            if (bytesPerPixel == 4) pixel[3] = 255;
        }
    }
    return out;
}

}  // namespace VcamTest

#endif
