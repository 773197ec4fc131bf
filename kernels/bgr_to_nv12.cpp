/*
 * Turns rows of blue, green, red bytes into one NV12 frame using integer arithmetic only.
 * ConvertBgrToNv12 sizes the output with BgrToNv12FrameBytes, whose 0 also means the picture is
 * refused. It then walks the picture in 2 x 2 blocks, where PixelToYuv supplies four luma bytes
 * and the values averaged into one chroma pair. Odd edges are finished separately, so the inner
 * loop needs no bounds tests.
 */
#include "kernels/bgr_to_nv12.h"

#include <algorithm>
#include <limits>
#include <new>

namespace {

// v >> 8 rounding toward minus infinity, independent of how the compiler shifts negative values.
constexpr int FloorShift8(int v) { return v >= 0 ? (v >> 8) : -((-v + 255) >> 8); }

struct Yuv {
    int y, u, v;
};

// Chroma stays within a byte: pure blue gives U = ((112 * 255 + 128) >> 8) + 128 = 112 + 128 =
// 240.
inline Yuv PixelToYuv(const std::uint8_t* bgr) {
    const int b = bgr[0], g = bgr[1], r = bgr[2];
    return {FloorShift8(66 * r + 129 * g + 25 * b + 128) + 16,
            FloorShift8(-38 * r - 74 * g + 112 * b + 128) + 128,
            FloorShift8(112 * r - 94 * g - 18 * b + 128) + 128};
}

}  // namespace

std::size_t BgrToNv12FrameBytes(std::uint32_t width, std::uint32_t height) {
    if (width == 0 || height == 0) return 0;
    const std::uint64_t pixels = std::uint64_t(width) * height;  // < 2^64 / 2, no overflow below
    const std::uint64_t bytes = pixels * 3 / 2;
    // Half of size_t's range is the limit, so offsets into the frame also fit ptrdiff_t.
    if (bytes > std::numeric_limits<std::size_t>::max() / 2) return 0;
    return static_cast<std::size_t>(bytes);
}

bool ConvertBgrToNv12(const std::uint8_t* pixels, std::ptrdiff_t stride, std::uint32_t width,
                      std::uint32_t height, std::vector<std::uint8_t>& nv12) {
    const std::size_t frameBytes = BgrToNv12FrameBytes(width, height);
    if (frameBytes == 0 || pixels == nullptr) return false;
    const std::uint64_t rowBytes = std::uint64_t(width) * 3;
    // Negating after adding 1 avoids overflow when stride is the lowest ptrdiff_t value, which has
    // no positive counterpart.
    const std::uint64_t strideMagnitude =
        stride < 0 ? std::uint64_t(-(stride + 1)) + 1 : std::uint64_t(stride);
    if (strideMagnitude < rowBytes) return false;
    try {
        nv12.resize(frameBytes);
    } catch (const std::bad_alloc&) {
        return false;
    }

    const std::size_t w = width, h = height;
    std::uint8_t* luma = nv12.data();
    // A 3 x 3 picture has 13 bytes: 9 of luma, one chroma row of 3, and 1 left over that the final
    // fill clears.
    std::uint8_t* chroma = luma + w * h;
    auto row = [&](std::size_t r) { return pixels + std::ptrdiff_t(r) * stride; };

    for (std::size_t r = 0; r + 1 < h; r += 2) {
        const std::uint8_t* top = row(r);
        const std::uint8_t* bottom = row(r + 1);
        std::uint8_t* lumaTop = luma + r * w;
        std::uint8_t* lumaBottom = lumaTop + w;
        // Chroma rows lie w bytes apart even when w is odd, unlike the scaler's packed NV12
        // target, which uses (w / 2) * 2.
        std::uint8_t* pairs = chroma + (r / 2) * w;
        std::size_t c = 0;
        for (; c + 1 < w; c += 2) {
            const Yuv a = PixelToYuv(top + 3 * c), b = PixelToYuv(top + 3 * c + 3);
            const Yuv d = PixelToYuv(bottom + 3 * c), e = PixelToYuv(bottom + 3 * c + 3);
            lumaTop[c] = std::uint8_t(a.y);
            lumaTop[c + 1] = std::uint8_t(b.y);
            lumaBottom[c] = std::uint8_t(d.y);
            lumaBottom[c + 1] = std::uint8_t(e.y);
            // U and V already include their offset of 128, so the sum is positive and the shift
            // truncates: 128 + 128 + 128 + 131 = 515 gives 128.
            pairs[c] = std::uint8_t((a.u + b.u + d.u + e.u) >> 2);
            pairs[c + 1] = std::uint8_t((a.v + b.v + d.v + e.v) >> 2);
        }
        if (c < w) {  // odd width: the last column has luma only
            lumaTop[c] = std::uint8_t(PixelToYuv(top + 3 * c).y);
            lumaBottom[c] = std::uint8_t(PixelToYuv(bottom + 3 * c).y);
            pairs[c] = 128;
        }
    }
    if (h % 2 != 0) {  // odd height: the last row has luma only
        const std::uint8_t* last = row(h - 1);
        std::uint8_t* lumaLast = luma + (h - 1) * w;
        for (std::size_t c = 0; c < w; ++c) lumaLast[c] = std::uint8_t(PixelToYuv(last + 3 * c).y);
    }
    // An odd height leaves a few bytes past the last chroma row; keep them defined.
    std::fill(chroma + (h / 2) * w, nv12.data() + frameBytes, std::uint8_t(0));
    return true;
}
