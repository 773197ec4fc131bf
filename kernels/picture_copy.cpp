#include "kernels/picture_copy.h"

#include <cstddef>
#include <cstring>

#include "kernels/scale_rows.h"
#include "kernels/scale_views.h"

namespace {

// Whether every plane of the picture can be walked in the target and, for a copy, in the source.
bool Walkable(ScaleMode mode, ScaleSize size, const ScalePicture* from, const ScaleTarget& to) {
    if (ScaleTargetBytes(mode, size.width, size.height) == 0) return false;
    for (int p = 0; p < ScalePlaneCount(mode); ++p) {
        const std::size_t rowBytes = ScalePlaneRowBytes(mode, p, size.width);
        const std::int32_t rows = ScalePlaneRows(mode, p, size.height);
        if (!ScaleViews::PlaneWalkable(to.planes[p].data, to.planes[p].stride, rowBytes, rows)) return false;
        if (from && !ScaleViews::PlaneWalkable(from->planes[p].data, from->planes[p].stride, rowBytes, rows))
            return false;
    }
    return true;
}

}  // namespace

bool CopyPicture(ScaleMode mode, ScaleSize size, const ScalePicture& from, const ScaleTarget& to) {
    if (!Walkable(mode, size, &from, to)) return false;
    const ScaleRows::RowKernels& k = ScaleRows::Kernels();
    for (int p = 0; p < ScalePlaneCount(mode); ++p) {
        const std::size_t rowBytes = ScalePlaneRowBytes(mode, p, size.width);
        const std::int32_t rows = ScalePlaneRows(mode, p, size.height);
        const ScalePicturePlane& in = from.planes[p];
        const ScaleTargetPlane& out = to.planes[p];
        if (rows <= 0 || rowBytes == 0) continue;
        // Both planes without gaps and in the same direction: one copy of the whole plane (the
        // string copy's full speed), from whichever of its top and bottom rows is lower in memory.
        if (in.stride == out.stride && (out.stride == std::ptrdiff_t(rowBytes) || out.stride == -std::ptrdiff_t(rowBytes))) {
            const std::ptrdiff_t lowest = out.stride < 0 ? out.stride * (rows - 1) : 0;
            k.copyBytes(out.data + lowest, in.data + lowest, rowBytes * std::size_t(rows));
            continue;
        }
        for (std::int32_t i = 0; i < rows; ++i) k.copyBytes(out.data + i * out.stride, in.data + i * in.stride, rowBytes);
    }
    return true;
}

bool FillPicture(ScaleMode mode, ScaleSize size, std::uint8_t value, const ScaleTarget& to) {
    if (!Walkable(mode, size, nullptr, to)) return false;
    for (int p = 0; p < ScalePlaneCount(mode); ++p) {
        const std::size_t rowBytes = ScalePlaneRowBytes(mode, p, size.width);
        const ScaleTargetPlane& out = to.planes[p];
        for (std::int32_t i = 0; i < ScalePlaneRows(mode, p, size.height); ++i) std::memset(out.data + i * out.stride, value, rowBytes);
    }
    return true;
}
