#include "kernels/frame_scaler.h"

#include <cstring>

#include "kernels/nv12_to_rgb.h"
#include "kernels/scale_nearest.h"
#include "kernels/scale_rows.h"
#include "kernels/scale_views.h"

// The scaler's API: sizes, plane layouts and the checks of a target; the pictures themselves are
// walked by kernels/scale_nearest.cpp.

namespace {

using ScaleViews::Byte;
using ScaleViews::PlaneOut;
using ScaleViews::SourceView;
using ScaleViews::TargetView;

constexpr std::uint64_t kMaxAddressable = PTRDIFF_MAX;

int BytesPerRgbPixel(ScaleMode mode) { return mode == ScaleMode::Rgb24 ? 3 : 4; }

bool IsRgb(ScaleMode mode) { return mode == ScaleMode::Rgb24 || mode == ScaleMode::Rgb32; }

// Whether plane p of the target holds its rows: memory where it has any, a stride at least as
// long as a row, and a last row that can be addressed.
bool PlaneHolds(const ScaleTargetPlane& plane, std::size_t rowBytes, std::int32_t rows) {
    if (rowBytes == 0 || rows <= 0) return true;  // nothing to write
    if (!plane.data) return false;
    const std::uint64_t distance = plane.stride < 0 ? std::uint64_t(-(plane.stride + 1)) + 1 : std::uint64_t(plane.stride);
    if (distance < rowBytes) return false;
    return rows == 1 || distance <= (kMaxAddressable - rowBytes) / std::uint64_t(rows - 1);
}

}  // namespace

std::size_t ScaleTargetBytes(ScaleMode mode, std::int32_t width, std::int32_t height) {
    if (width <= 0 || height <= 0) return 0;
    const std::uint64_t w = std::uint64_t(width);
    const std::uint64_t h = std::uint64_t(height);
    std::uint64_t bytes = 0;
    switch (mode) {
        case ScaleMode::Nv12: bytes = w * h + (h / 2) * (w / 2) * 2; break;
        case ScaleMode::I420: bytes = w * h + 2 * (w / 2) * (h / 2); break;
        case ScaleMode::Yuy2: bytes = w * h * 2; break;
        case ScaleMode::Rgb24: bytes = ((w * 3 + 3) & ~std::uint64_t(3)) * h; break;
        case ScaleMode::Rgb32: bytes = w * 4 * h; break;
        default: return 0;
    }
    return bytes <= kMaxAddressable ? std::size_t(bytes) : 0;
}

std::size_t ScaleTargetBytes(const ScaleSpec& spec) {
    return ScaleTargetBytes(spec.mode, spec.targetWidth, spec.targetHeight);
}

std::size_t ScaleSourceBytes(std::int32_t width, std::int32_t height) {
    if (width <= 0 || height <= 0) return 0;
    const std::uint64_t bytes = std::uint64_t(width) * std::uint64_t(height) * 3 / 2;
    return bytes <= kMaxAddressable ? std::size_t(bytes) : 0;
}

int ScalePlaneCount(ScaleMode mode) {
    switch (mode) {
        case ScaleMode::Nv12: return 2;
        case ScaleMode::I420: return 3;
        case ScaleMode::Yuy2:
        case ScaleMode::Rgb24:
        case ScaleMode::Rgb32: return 1;
    }
    return 0;
}

std::size_t ScalePlaneRowBytes(ScaleMode mode, int plane, std::int32_t width) {
    if (width <= 0 || plane < 0 || plane >= ScalePlaneCount(mode)) return 0;
    const std::size_t w = std::size_t(width);
    switch (mode) {
        case ScaleMode::Nv12: return plane == 0 ? w : (w / 2) * 2;
        case ScaleMode::I420: return plane == 0 ? w : w / 2;
        case ScaleMode::Yuy2: return w * 2;
        case ScaleMode::Rgb24: return w * 3;
        case ScaleMode::Rgb32: return w * 4;
    }
    return 0;
}

std::int32_t ScalePlaneRows(ScaleMode mode, int plane, std::int32_t height) {
    if (height <= 0 || plane < 0 || plane >= ScalePlaneCount(mode)) return 0;
    const bool subsampled = (mode == ScaleMode::Nv12 || mode == ScaleMode::I420) && plane > 0;
    return subsampled ? height / 2 : height;
}

ScaleTarget ScaleTarget::Packed(ScaleMode mode, std::int32_t width, std::int32_t height, std::uint8_t* destination) {
    ScaleTarget target;
    if (width <= 0 || height <= 0) return target;
    const std::size_t w = std::size_t(width), h = std::size_t(height);
    const std::size_t n = w * h;
    switch (mode) {
        case ScaleMode::Nv12:
            target.planes[0] = {destination, std::ptrdiff_t(w)};
            target.planes[1] = {destination + n, std::ptrdiff_t((w / 2) * 2)};
            break;
        case ScaleMode::I420:
            target.planes[0] = {destination, std::ptrdiff_t(w)};
            target.planes[1] = {destination + n, std::ptrdiff_t(w / 2)};
            target.planes[2] = {destination + n + (w / 2) * (h / 2), std::ptrdiff_t(w / 2)};
            break;
        case ScaleMode::Yuy2:
            target.planes[0] = {destination, std::ptrdiff_t(w * 2)};
            break;
        case ScaleMode::Rgb24:
        case ScaleMode::Rgb32:
            return Surface(mode, height, destination, std::ptrdiff_t(RgbRowBytes(BytesPerRgbPixel(mode), width)));
    }
    return target;
}

ScaleTarget ScaleTarget::Surface(ScaleMode mode, std::int32_t height, std::uint8_t* buffer, std::ptrdiff_t pitch) {
    ScaleTarget target;
    if (height <= 0 || pitch <= 0 || !buffer || pitch > PTRDIFF_MAX / (std::ptrdiff_t(height) + 1)) return target;
    const std::ptrdiff_t h = height;
    switch (mode) {
        case ScaleMode::Nv12:
            target.planes[0] = {buffer, pitch};
            target.planes[1] = {buffer + pitch * h, pitch};
            break;
        case ScaleMode::I420:
            target.planes[0] = {buffer, pitch};
            target.planes[1] = {buffer + pitch * h, pitch / 2};
            target.planes[2] = {buffer + pitch * h + (pitch / 2) * (h / 2), pitch / 2};
            break;
        case ScaleMode::Yuy2:
            target.planes[0] = {buffer, pitch};
            break;
        case ScaleMode::Rgb24:
        case ScaleMode::Rgb32:
            target.planes[0] = {buffer + pitch * (h - 1), -pitch};
            break;
    }
    return target;
}

bool ScaleFrame(const ScaleSpec& spec, const ScaleTarget& target, const std::uint8_t* source) {
    if (!source || ScaleTargetBytes(spec) == 0 || ScaleSourceBytes(spec.sourceWidth, spec.sourceHeight) == 0) {
        return false;
    }
    TargetView view;
    view.mode = spec.mode;
    view.width = spec.targetWidth;
    view.height = spec.targetHeight;
    for (int p = 0; p < ScalePlaneCount(spec.mode); ++p) {
        const ScaleTargetPlane& plane = target.planes[p];
        if (!PlaneHolds(plane, ScalePlaneRowBytes(spec.mode, p, spec.targetWidth),
                        ScalePlaneRows(spec.mode, p, spec.targetHeight))) {
            return false;
        }
        view.planes[p] = PlaneOut{plane.data, plane.stride};
    }
    ScaleNearest::Scale(ScaleRows::Kernels(), SourceView::Whole(source, spec.sourceWidth, spec.sourceHeight), view);
    return true;
}

void ScaleFrame(const ScaleSpec& spec, std::uint8_t* destination, const std::uint8_t* source) {
    if (!destination) return;
    const ScaleTarget target = ScaleTarget::Packed(spec.mode, spec.targetWidth, spec.targetHeight, destination);
    if (!ScaleFrame(spec, target, source) || !IsRgb(spec.mode)) return;
    // A packed bitmap's rows end in zero padding to a multiple of 4 bytes.
    const std::size_t pixels = ScalePlaneRowBytes(spec.mode, 0, spec.targetWidth);
    const std::size_t padding = RgbRowBytes(BytesPerRgbPixel(spec.mode), spec.targetWidth) - pixels;
    if (padding == 0) return;
    const PlaneOut plane{target.planes[0].data, target.planes[0].stride};
    for (std::int32_t i = 0; i < spec.targetHeight; ++i) std::memset(plane.Row(i) + pixels, 0, padding);
}
