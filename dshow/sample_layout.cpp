#include "dshow/sample_layout.h"

#include <cstring>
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
// boundaries, in the tightly written frame and in the strided buffer alike.
int64_t Rgb24RowBytes(int64_t width) { return (width * 3 + 3) / 4 * 4; }

// Appends a plane of rows x columns bytes whose rows lie sourceStride bytes apart in the frame
// and targetStride bytes apart in the target.
void AddPlane(StridedLayout& layout, int64_t rows, int64_t columns, int64_t sourceStride, int64_t targetStride) {
    PlaneCopy& plane = layout.planes[layout.planeCount++];
    plane.sourceOffset = layout.sourceBytes;
    plane.targetOffset = layout.targetBytes;
    plane.rows = int32_t(rows);
    plane.rowBytes = int32_t(columns);
    plane.sourceStride = int32_t(sourceStride);
    plane.targetStride = int32_t(targetStride);
    layout.sourceBytes += rows * sourceStride;
    layout.targetBytes += rows * targetStride;
}

void AddPlane(StridedLayout& layout, int64_t rows, int64_t columns, int64_t stride) {
    AddPlane(layout, rows, columns, columns, stride);
}

}  // namespace

bool StridedLayoutOf(VideoFormat code, int32_t width, int32_t height, int32_t strideWidth, StridedLayout& layout) {
    layout = StridedLayout{};
    if (width <= 0 || height <= 0 || strideWidth < width) return false;
    const int64_t w = width, h = height, stride = strideWidth;
    constexpr int64_t kMostBytes = std::numeric_limits<int32_t>::max();
    if (IsPlanar420(code)) {
        if (width % 2 || height % 2 || strideWidth % 2) return false;
        if (h + h / 2 > kMostBytes / stride) return false;  // the strided frame: stride x 1.5 rows
        AddPlane(layout, h, w, stride);
        if (code == VideoFormat::NV12) {
            AddPlane(layout, h / 2, w, stride);
        } else {
            AddPlane(layout, h / 2, w / 2, stride / 2);
            AddPlane(layout, h / 2, w / 2, stride / 2);
        }
    } else if (IsPacked(code)) {
        const int64_t bytesPerPixel = BitsPerPixelOf(code) / 8;
        if (h > kMostBytes / (stride * bytesPerPixel)) return false;
        AddPlane(layout, h, w * bytesPerPixel, stride * bytesPerPixel);
    } else if (code == VideoFormat::RGB24) {
        const int64_t targetStride = Rgb24RowBytes(stride);
        if (h > kMostBytes / targetStride) return false;
        AddPlane(layout, h, w * 3, Rgb24RowBytes(w), targetStride);
    } else {
        return false;
    }
    return true;
}

void CopyToStrided(const StridedLayout& layout, const uint8_t* source, uint8_t* target) {
    for (int p = 0; p < layout.planeCount; ++p) {
        const PlaneCopy& plane = layout.planes[p];
        const uint8_t* from = source + plane.sourceOffset;
        uint8_t* to = target + plane.targetOffset;
        for (int32_t row = 0; row < plane.rows; ++row) {
            std::memcpy(to, from, size_t(plane.rowBytes));
            from += plane.sourceStride;
            to += plane.targetStride;
        }
    }
}

}  // namespace DShow
