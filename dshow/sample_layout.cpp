#include "dshow/sample_layout.h"

#include <limits>

namespace DShow {
namespace {

bool IsPlanar420(VideoFormat code) {
    return code == VideoFormat::I420 || code == VideoFormat::YV12 || code == VideoFormat::NV12;
}

bool IsPacked(VideoFormat code) {
    switch (code) {
        case VideoFormat::YUY2:
        case VideoFormat::YVYU:
        case VideoFormat::UYVY:
        case VideoFormat::RGB32:
        case VideoFormat::ARGB32: return true;
        default: return false;
    }
}

// The bytes of one RGB24 bitmap row of width pixels: rows of a BI_RGB bitmap start on 4-byte
// boundaries.
int64_t Rgb24RowBytes(int64_t width) { return (width * 3 + 3) / 4 * 4; }

}  // namespace

bool StridedLayoutOf(VideoFormat code, int32_t width, int32_t height, int32_t strideWidth, StridedLayout& layout) {
    layout = StridedLayout{};
    if (width <= 0 || height <= 0 || strideWidth < width) return false;
    const int64_t h = height, stride = strideWidth;
    constexpr int64_t kMostBytes = std::numeric_limits<int32_t>::max();
    int64_t pitch = 0, rows = 0;
    if (IsPlanar420(code)) {
        if (width % 2 || height % 2 || strideWidth % 2) return false;
        // The luma rows, then the chroma's: NV12 h / 2 rows at the pitch, the other two planes h / 2
        // rows each at half the pitch; either way half a luma plane.
        pitch = stride;
        rows = h + h / 2;
    } else if (IsPacked(code)) {
        pitch = stride * (BitsPerPixelOf(code) / 8);
        rows = h;
    } else if (code == VideoFormat::RGB24) {
        pitch = Rgb24RowBytes(stride);
        rows = h;
    } else {
        return false;
    }
    if (rows > kMostBytes / pitch) return false;
    layout.pitch = int32_t(pitch);
    layout.bytes = pitch * rows;
    return true;
}

}  // namespace DShow
