// Fuzzes ConvertBgrToNv12 over arbitrary sizes and strides, top-down and bottom-up. The picture
// is exactly the bytes its rows span ((height - 1) * |stride| + width * 3), so AddressSanitizer
// reports any byte read outside them; a call that must be refused gets a 0-byte picture. Every
// frame produced is compared with a plain rendering of the rules in kernels/bgr_to_nv12.h.
#include <vector>

#include "kernels/bgr_to_nv12.h"
#include "fuzz/fuzz_support.h"

namespace {

constexpr std::size_t kMaxPictureBytes = std::size_t{1} << 22;

int FloorShift8(int value) { return value >= 0 ? value >> 8 : -((-value + 255) >> 8); }

struct Yuv {
    int y, u, v;
};

Yuv Bt601(const std::uint8_t* bgr) {
    const int b = bgr[0], g = bgr[1], r = bgr[2];
    return {FloorShift8(66 * r + 129 * g + 25 * b + 128) + 16, FloorShift8(-38 * r - 74 * g + 112 * b + 128) + 128,
            FloorShift8(112 * r - 94 * g - 18 * b + 128) + 128};
}

std::vector<std::uint8_t> Reference(const std::uint8_t* topRow, std::ptrdiff_t stride, std::uint32_t width,
                                    std::uint32_t height) {
    const std::size_t w = width, h = height;
    std::vector<std::uint8_t> frame(w * h * 3 / 2, 0);
    auto pixel = [&](std::size_t x, std::size_t y) { return Bt601(topRow + static_cast<std::ptrdiff_t>(y) * stride + 3 * x); };
    for (std::size_t y = 0; y < h; ++y) {
        for (std::size_t x = 0; x < w; ++x) frame[y * w + x] = static_cast<std::uint8_t>(pixel(x, y).y);
    }
    std::uint8_t* chroma = frame.data() + w * h;
    for (std::size_t row = 0; row < h / 2; ++row) {
        for (std::size_t pair = 0; pair < w / 2; ++pair) {
            int u = 0, v = 0;
            for (std::size_t dy = 0; dy < 2; ++dy) {
                for (std::size_t dx = 0; dx < 2; ++dx) {
                    const Yuv c = pixel(2 * pair + dx, 2 * row + dy);
                    u += c.u;
                    v += c.v;
                }
            }
            chroma[row * w + 2 * pair] = static_cast<std::uint8_t>(u >> 2);
            chroma[row * w + 2 * pair + 1] = static_cast<std::uint8_t>(v >> 2);
        }
        if (w % 2 != 0) chroma[row * w + w - 1] = 128;
    }
    return frame;
}

std::ptrdiff_t PickStride(FuzzedDataProvider& input, std::uint32_t width) {
    const std::ptrdiff_t rowBytes = static_cast<std::ptrdiff_t>(width) * 3;
    const std::uint8_t kind = input.ConsumeIntegral<std::uint8_t>();
    const std::ptrdiff_t padding = input.ConsumeIntegralInRange<std::ptrdiff_t>(0, 8);
    const std::ptrdiff_t sign = kind & 1 ? -1 : 1;
    if (kind < 160) return sign * rowBytes;                     // packed rows
    if (kind < 220) return sign * (rowBytes + padding);         // padded rows (GDI+ pads to 4)
    if (kind < 240) return sign * (rowBytes - 1 - padding);     // too short: must be refused
    return input.ConsumeIntegral<std::ptrdiff_t>();             // anything, PTRDIFF_MIN included
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const std::uint32_t width = static_cast<std::uint32_t>(PickSide(input));
    const std::uint32_t height = static_cast<std::uint32_t>(PickSide(input));
    const std::ptrdiff_t stride = PickStride(input, width);
    const std::size_t oldFrameBytes = input.ConsumeIntegralInRange<std::size_t>(0, 64);

    // |stride| without overflow, and whether the call must be refused.
    const std::uint64_t magnitude = stride < 0 ? 0 - static_cast<std::uint64_t>(stride) : static_cast<std::uint64_t>(stride);
    const unsigned __int128 rowBytes = static_cast<unsigned __int128>(width) * 3;
    const bool mustRefuse = width == 0 || height == 0 || magnitude < rowBytes;
    const unsigned __int128 spanned =
        mustRefuse ? 0 : static_cast<unsigned __int128>(height - 1) * magnitude + rowBytes;
    if (spanned > kMaxPictureBytes) {
        return 0;  // a picture that large cannot be supplied; the converter would rightly read it all
    }

    const std::vector<std::uint8_t> bytes = input.ConsumeRemainingBytes<std::uint8_t>();
    ExactBuffer picture(static_cast<std::size_t>(spanned));
    picture.FillFrom(bytes.data(), bytes.size());
    // A bottom-up picture is given by its top row, which is the last one in memory.
    const std::uint8_t* topRow =
        stride < 0 && !mustRefuse ? picture.data() + static_cast<std::size_t>(height - 1) * magnitude : picture.data();

    std::vector<std::uint8_t> nv12(oldFrameBytes, 0x5a);
    const bool converted = ConvertBgrToNv12(topRow, stride, width, height, nv12);
    if (mustRefuse) {
        FUZZ_CHECK(!converted, "converted with a zero side or a stride shorter than a row");
    }
    if (!converted) {
        FUZZ_CHECK(nv12 == std::vector<std::uint8_t>(oldFrameBytes, 0x5a), "a refused call changed the frame");
        return 0;
    }
    FUZZ_CHECK_EQ(nv12.size(), BgrToNv12FrameBytes(width, height), "frame size");
    FUZZ_CHECK_EQ(nv12.size(), std::uint64_t{width} * height * 3 / 2, "frame size is width * height * 3 / 2");
    const std::vector<std::uint8_t> expected = Reference(topRow, stride, width, height);
    for (std::size_t i = 0; i < expected.size(); ++i) {
        if (nv12[i] != expected[i]) {
            std::fprintf(stderr, "%ux%u stride %td: byte %zu of %zu\n", width, height, stride, i, expected.size());
            FUZZ_CHECK_EQ(nv12[i], expected[i], "converted byte");
        }
    }
    return 0;
}
