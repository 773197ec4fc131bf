// Fuzzes the frame written into a buffer of a wider stride over any layout code, size and stride
// (a renderer's biWidth arrives here): StridedLayoutOf must accept exactly what its rules allow and
// give the pitch and frame bytes they say; for the layouts the camera draws, the frame buffer the
// camera makes of that pitch (FrameBuffer::Surface) must hold the frame exactly when its memory
// reaches the end of its last row, and a picture copied into it, with exactly sized buffers, must
// put every byte where the layout's plain rules say and touch nothing between the rows.
#include <algorithm>
#include <iterator>
#include <vector>

#include "camera/frame_buffer.h"
#include "dshow/sample_layout.h"
#include "fuzz/fuzz_support.h"
#include "kernels/picture_copy.h"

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

// The camera's layout of a code it draws (false for the others).
bool DrawnAs(VideoFormat code, FrameLayout& layout) {
    switch (code) {
        case VideoFormat::NV12: layout = FrameLayout::Nv12; return true;
        case VideoFormat::I420: layout = FrameLayout::I420; return true;
        case VideoFormat::YUY2: layout = FrameLayout::Yuy2; return true;
        case VideoFormat::RGB24: layout = FrameLayout::Rgb24; return true;
        case VideoFormat::RGB32: layout = FrameLayout::Rgb32; return true;
        default: return false;
    }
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
    const __int128 exactPitch = rgb24 ? __int128{Rgb24Row(s)} : IsPlanar(code) ? __int128{s} : __int128{s} * PackedBytes(code);
    FUZZ_CHECK_EQ(described, shapeOk && exactTarget <= INT32_MAX, "StridedLayoutOf accepts by its rules");
    if (!described) {
        FUZZ_CHECK_EQ(layout.pitch, 0, "a refused layout is empty");
        return 0;
    }
    const std::int64_t targetBytes = static_cast<std::int64_t>(exactTarget);
    FUZZ_CHECK_EQ(layout.pitch, static_cast<std::int64_t>(exactPitch), "pitch");
    FUZZ_CHECK_EQ(layout.bytes, targetBytes, "frame bytes at the stride");
    FrameLayout drawn;
    if (!DrawnAs(code, drawn) || targetBytes > (1 << 22)) return 0;  // larger frames add nothing but time

    // The packed picture, numbered, and where each of its bytes goes at the stride.
    const FrameFormat format{drawn, width, height, 333333};
    const ScaleMode mode = ScaleModeOf(drawn);
    const std::int64_t sourceBytes = static_cast<std::int64_t>(FrameBytes(format));
    ExactBuffer source(static_cast<std::size_t>(sourceBytes)), target(static_cast<std::size_t>(targetBytes));
    for (std::int64_t i = 0; i < sourceBytes; ++i) source.data()[i] = static_cast<std::uint8_t>(i % 251);
    std::memset(target.data(), 0xEE, target.size());
    std::vector<std::int64_t> places(static_cast<std::size_t>(sourceBytes));
    std::int64_t lastRowEnd = 0;
    for (std::int64_t o = 0; o < sourceBytes; ++o) {
        places[static_cast<std::size_t>(o)] = TargetOf(code, w, h, s, o);
        lastRowEnd = std::max(lastRowEnd, places[static_cast<std::size_t>(o)] + 1);
    }
    FUZZ_CHECK(lastRowEnd <= targetBytes, "the last row lies in the frame's bytes");

    // Holds exactly when the memory reaches the end of the last row, whatever else it says.
    const std::int64_t shortBy = input.ConsumeIntegralInRange<std::int64_t>(0, 2 * layout.pitch);
    const std::int64_t capacity = std::max<std::int64_t>(0, targetBytes - shortBy);
    const FrameBuffer shorter = FrameBuffer::Surface(format, target.data(), static_cast<std::size_t>(capacity), layout.pitch);
    FUZZ_CHECK_EQ(shorter.Holds(format), capacity >= lastRowEnd, "a surface holds a frame that reaches its last row");
    const FrameBuffer buffer = FrameBuffer::Surface(format, target.data(), target.size(), layout.pitch);
    FUZZ_CHECK(buffer.Holds(format), "the whole surface holds the frame");

    FUZZ_CHECK(CopyPicture(mode, {width, height}, ScalePicture::Packed(mode, width, height, source.data()), buffer.planes),
               "the picture is copied");
    std::vector<bool> written(target.size(), false);
    for (std::int64_t o = 0; o < sourceBytes; ++o) {
        const std::int64_t at = places[static_cast<std::size_t>(o)];
        if (at < 0) continue;  // an RGB24 row's padding
        FUZZ_CHECK(at < targetBytes, "a byte's place lies in the buffer");
        FUZZ_CHECK_EQ(target.data()[at], source.data()[o], "every byte at its place");
        written[static_cast<std::size_t>(at)] = true;
    }
    for (std::size_t i = 0; i < written.size(); ++i)
        if (!written[i]) FUZZ_CHECK_EQ(target.data()[i], 0xEE, "nothing between the rows is touched");
    return 0;
}
