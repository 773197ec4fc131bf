// The pictures the scaler's plane walks read and write: a part of the NV12 source and a part of
// the target's planes, each with its strides, so that one walk serves a whole picture, a crop of
// the source and a sub-rectangle of the target alike. Internal to kernels/; pure logic.
#ifndef VCAM_KERNELS_SCALE_VIEWS_H
#define VCAM_KERNELS_SCALE_VIEWS_H

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "kernels/frame_scaler.h"

namespace ScaleViews {

using Byte = std::uint8_t;

// Whether a plane of `rows` rows of `rowBytes` bytes can be walked at `stride` from `data`: memory
// where it has rows, a stride at least as long as a row (in either direction), and a last row that
// can be addressed.
inline bool PlaneWalkable(const void* data, std::ptrdiff_t stride, std::size_t rowBytes, std::int32_t rows) {
    if (rowBytes == 0 || rows <= 0) return true;  // nothing to walk
    if (!data) return false;
    const std::uint64_t distance = stride < 0 ? std::uint64_t(-(stride + 1)) + 1 : std::uint64_t(stride);
    if (distance < rowBytes) return false;
    return rows == 1 || distance <= (std::uint64_t(PTRDIFF_MAX) - rowBytes) / std::uint64_t(rows - 1);
}

// A plane of the target: rows `stride` bytes apart (negative: upwards in memory).
struct PlaneOut {
    Byte* data = nullptr;
    std::ptrdiff_t stride = 0;

    Byte* Row(std::int64_t i) const { return data + std::ptrdiff_t(i) * stride; }
    // The same plane from row `row`, byte `byte` of each row on.
    PlaneOut At(std::int64_t row, std::int64_t byte) const { return {Row(row) + std::ptrdiff_t(byte), stride}; }
};

// The (U, V) pairs of the source's NV12 chroma plane that a view reads. A source narrower or
// shorter than 2 pixels has none; it is then read as a single neutral pair.
struct ChromaPlane {
    const Byte* Row(std::size_t row) const {
        return base + std::min<std::size_t>(row, std::size_t(rows - 1)) * stride;
    }
    static constexpr Byte kNeutralPair[2] = {128, 128};
    const Byte* base = kNeutralPair;
    std::size_t stride = 0;
    std::int32_t pairs = 1;
    std::int32_t rows = 1;
    bool neutral = true;
};

// A rectangle of the NV12 source: its luma rows `stride` bytes apart and its chroma.
struct SourceView {
    const Byte* luma = nullptr;
    std::size_t stride = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    ChromaPlane uv;

    const Byte* LumaRow(std::size_t row) const { return luma + row * stride; }

    // The rectangle r of this view; r.x and r.y are even, so that its chroma starts on a pair and
    // row of the view's.
    SourceView Crop(const ScaleRect& r) const {
        SourceView view = *this;
        view.luma = luma + std::size_t(r.y) * stride + std::size_t(r.x);
        view.width = r.width;
        view.height = r.height;
        if (!uv.neutral) {
            view.uv.base = uv.base + std::size_t(r.y / 2) * uv.stride + std::size_t(r.x);
            view.uv.pairs = r.width / 2;
            view.uv.rows = r.height / 2;
            if (view.uv.pairs == 0 || view.uv.rows == 0) view.uv = ChromaPlane();
        }
        return view;
    }

    // A whole packed NV12 picture.
    static SourceView Whole(const Byte* nv12, std::int32_t width, std::int32_t height) {
        SourceView view;
        view.luma = nv12;
        view.stride = std::size_t(width);
        view.width = width;
        view.height = height;
        if (width / 2 > 0 && height / 2 > 0) {
            view.uv.base = nv12 + std::size_t(width) * std::size_t(height);
            view.uv.stride = std::size_t(width);
            view.uv.pairs = width / 2;
            view.uv.rows = height / 2;
            view.uv.neutral = false;
        }
        return view;
    }
};

// The part of the target a walk writes: its planes from its first row and column, and its size.
struct TargetView {
    ScaleMode mode = ScaleMode::Nv12;
    PlaneOut planes[3];
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t firstRow = 0;  // the view's first row in the whole target (odd YUY2 rows start on V there)
    bool mirror = false;        // each row written in reverse order (kernels/frame_scaler.h)
};

}  // namespace ScaleViews

#endif
