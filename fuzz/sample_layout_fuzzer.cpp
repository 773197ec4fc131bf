// Fuzzes the copy of a frame into a buffer of a wider stride over any layout code, size and stride
// (a renderer's biWidth arrives here): StridedLayoutOf must accept exactly what its rules allow,
// and CopyToStrided, with exactly sized buffers, must put every byte where the layout's plain rules
// say and touch nothing between the rows.
#include <iterator>
#include <vector>

#include "dshow/sample_layout.h"
#include "fuzz/fuzz_support.h"

using DShow::VideoFormat;

namespace {

constexpr std::int32_t kCodes[] = {100, 101, 102, 200, 201, 202, 203, 300, 301, 302, 303, 400, 401};

bool IsPlanar(VideoFormat code) {
    return code == VideoFormat::I420 || code == VideoFormat::YV12 || code == VideoFormat::NV12;
}

// Bytes a pixel of the packed layouts; 0 for the others.
std::int64_t PackedBytes(VideoFormat code) {
    switch (code) {
        case VideoFormat::YUY2: case VideoFormat::YVYU: case VideoFormat::UYVY: return 2;
        case VideoFormat::RGB32: case VideoFormat::ARGB32: return 4;
        default: return 0;
    }
}

// An RGB24 bitmap row of w pixels: rows start on 4-byte boundaries.
std::int64_t Rgb24Row(std::int64_t w) { return (w * 3 + 3) / 4 * 4; }

// Where the byte at offset o of the tightly written frame belongs at stride s (pixels); -1 for the
// padding at the end of an RGB24 row, which is no part of the picture.
std::int64_t TargetOf(VideoFormat code, std::int64_t w, std::int64_t h, std::int64_t s, std::int64_t o) {
    if (code == VideoFormat::RGB24) return o % Rgb24Row(w) < w * 3 ? o / Rgb24Row(w) * Rgb24Row(s) + o % Rgb24Row(w) : -1;
    if (!IsPlanar(code)) {
        const std::int64_t row = w * PackedBytes(code);
        return o / row * s * PackedBytes(code) + o % row;
    }
    if (o < w * h) return o / w * s + o % w;
    o -= w * h;
    const std::int64_t lumaBytes = s * h;
    if (code == VideoFormat::NV12) return lumaBytes + o / w * s + o % w;
    const std::int64_t quarter = (w / 2) * (h / 2);
    const std::int64_t plane = o < quarter ? 0 : 1;
    o -= plane * quarter;
    return lumaBytes + plane * (s / 2) * (h / 2) + o / (w / 2) * (s / 2) + o % (w / 2);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const VideoFormat code = input.ConsumeIntegral<std::uint8_t>() < 240
                                 ? static_cast<VideoFormat>(kCodes[input.ConsumeIntegralInRange<std::size_t>(0, std::size(kCodes) - 1)])
                                 : static_cast<VideoFormat>(input.ConsumeIntegral<std::int32_t>());
    const std::int32_t width = PickSide(input), height = PickSide(input);
    const std::int32_t stride =
        input.ConsumeBool()
            ? static_cast<std::int32_t>(std::int64_t{width} + input.ConsumeIntegralInRange<std::int32_t>(-2, 40))
            : PickSide(input);

    DShow::StridedLayout layout;
    const bool described = DShow::StridedLayoutOf(code, width, height, stride, layout);
    const std::int64_t w = width, h = height, s = stride;
    const bool rgb24 = code == VideoFormat::RGB24;
    const bool shapeOk = (IsPlanar(code) || PackedBytes(code) != 0 || rgb24) && width > 0 && height > 0 && stride >= width &&
                         (!IsPlanar(code) || (width % 2 == 0 && height % 2 == 0 && stride % 2 == 0));
    // In 128 bits: the sides may be anything here.
    const __int128 perPixel = IsPlanar(code) ? 3 : 2 * PackedBytes(code);
    const __int128 exactTarget = rgb24 ? __int128{Rgb24Row(s)} * h : __int128{s} * h * perPixel / 2;
    FUZZ_CHECK_EQ(described, shapeOk && exactTarget <= INT32_MAX, "StridedLayoutOf accepts by its rules");
    if (!described) {
        FUZZ_CHECK_EQ(layout.planeCount, 0, "a refused layout is empty");
        return 0;
    }
    const std::int64_t targetBytes = static_cast<std::int64_t>(exactTarget);
    const std::int64_t sourceBytes =
        static_cast<std::int64_t>(rgb24 ? __int128{Rgb24Row(w)} * h : __int128{w} * h * perPixel / 2);
    FUZZ_CHECK_EQ(layout.sourceBytes, sourceBytes, "source bytes");
    FUZZ_CHECK_EQ(layout.targetBytes, targetBytes, "target bytes");
    if (targetBytes > (1 << 22)) return 0;  // larger frames add nothing but time

    ExactBuffer source(static_cast<std::size_t>(sourceBytes)), target(static_cast<std::size_t>(targetBytes));
    for (std::int64_t i = 0; i < sourceBytes; ++i) source.data()[i] = static_cast<std::uint8_t>(i % 251);
    std::memset(target.data(), 0xEE, target.size());
    DShow::CopyToStrided(layout, source.data(), target.data());
    std::vector<bool> written(target.size(), false);
    for (std::int64_t o = 0; o < sourceBytes; ++o) {
        const std::int64_t at = TargetOf(code, w, h, s, o);
        if (at < 0) continue;  // an RGB24 row's padding
        FUZZ_CHECK(at >= 0 && at < targetBytes, "a byte's place lies in the buffer");
        FUZZ_CHECK_EQ(target.data()[at], source.data()[o], "every byte at its place");
        written[static_cast<std::size_t>(at)] = true;
    }
    for (std::size_t i = 0; i < written.size(); ++i)
        if (!written[i]) FUZZ_CHECK_EQ(target.data()[i], 0xEE, "nothing between the rows is touched");
    return 0;
}
