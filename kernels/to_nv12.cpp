#include "kernels/to_nv12.h"

#include "kernels/to_nv12_rows.h"

namespace {

using ToNv12Rows::Byte;
using ToNv12Rows::RowKernels;

bool EvenSize(std::int32_t width, std::int32_t height) {
    return width >= 2 && height >= 2 && width % 2 == 0 && height % 2 == 0;
}

// |stride| without overflow, PTRDIFF_MIN included.
std::uint64_t Magnitude(std::ptrdiff_t stride) {
    return stride < 0 ? std::uint64_t(-(stride + 1)) + 1 : std::uint64_t(stride);
}

// Whether a plane has rows of rowBytes: a stride at least that long, and rows that span no more
// than an address space can hold (a stride such as PTRDIFF_MIN would have the second row's address
// overflow).
template <class Plane>
bool Holds(const Plane& plane, std::uint64_t rowBytes, std::int32_t rows) {
    const std::uint64_t stride = Magnitude(plane.stride);
    const std::uint64_t most = std::uint64_t(PTRDIFF_MAX);
    return plane.data != nullptr && stride >= rowBytes && rowBytes <= most &&
           (rows < 2 || stride <= (most - rowBytes) / std::uint64_t(rows - 1));
}

bool HoldsFrame(const Nv12Target& target, std::int32_t width, std::int32_t height) {
    return Holds(target.y, std::uint64_t(width), height) && Holds(target.uv, std::uint64_t(width), height / 2);
}

const Byte* Row(SourcePlane plane, std::int32_t r) { return plane.data + std::ptrdiff_t(r) * plane.stride; }
Byte* Row(TargetPlane plane, std::int32_t r) { return plane.data + std::ptrdiff_t(r) * plane.stride; }

const RowKernels& Chosen(const RowKernels* rows) { return rows ? *rows : ToNv12Rows::BestRows(); }

using RowPair = void (*)(const Byte*, const Byte*, Byte*, Byte*, Byte*, std::int32_t);

// A packed picture of pixelBytes a pixel, a row of 2 x 2 blocks at a time: its two luma rows and
// its chroma row.
bool ConvertPacked(SourcePlane pixels, std::uint64_t pixelBytes, std::int32_t width, std::int32_t height,
                   const Nv12Target& target, RowPair rows) {
    if (!EvenSize(width, height) || !Holds(pixels, std::uint64_t(width) * pixelBytes, height) ||
        !HoldsFrame(target, width, height))
        return false;
    for (std::int32_t r = 0; r < height; r += 2) {
        rows(Row(pixels, r), Row(pixels, r + 1), Row(target.y, r), Row(target.y, r + 1), Row(target.uv, r / 2),
             width);
    }
    return true;
}

// rows rows of rowBytes bytes; one copy where neither side has bytes between its rows.
void CopyPlane(SourcePlane from, TargetPlane to, std::size_t rowBytes, std::int32_t rows,
               const RowKernels& kernels) {
    if (from.stride == std::ptrdiff_t(rowBytes) && to.stride == std::ptrdiff_t(rowBytes)) {
        kernels.copyBytes(to.data, from.data, rowBytes * std::size_t(rows));
        return;
    }
    for (std::int32_t r = 0; r < rows; ++r) kernels.copyBytes(Row(to, r), Row(from, r), rowBytes);
}

}  // namespace

bool ConvertBgraToNv12(SourcePlane bgra, std::int32_t width, std::int32_t height, const Nv12Target& target,
                       const RowKernels* rows) {
    return ConvertPacked(bgra, 4, width, height, target, Chosen(rows).bgraRows);
}

bool ConvertBgr24ToNv12(SourcePlane bgr, std::int32_t width, std::int32_t height, const Nv12Target& target,
                        const RowKernels* rows) {
    return ConvertPacked(bgr, 3, width, height, target, Chosen(rows).bgr24Rows);
}

bool ConvertI420ToNv12(SourcePlane y, SourcePlane u, SourcePlane v, std::int32_t width, std::int32_t height,
                       const Nv12Target& target, const RowKernels* rows) {
    const std::int32_t pairs = width / 2;
    if (!EvenSize(width, height) || !Holds(y, std::uint64_t(width), height) ||
        !Holds(u, std::uint64_t(pairs), height / 2) || !Holds(v, std::uint64_t(pairs), height / 2) ||
        !HoldsFrame(target, width, height))
        return false;
    const RowKernels& kernels = Chosen(rows);
    CopyPlane(y, target.y, std::size_t(width), height, kernels);
    const std::int32_t chromaRows = height / 2;
    // One merge where none of the three chroma planes has bytes between its rows.
    if (u.stride == pairs && v.stride == pairs && target.uv.stride == width &&
        std::int64_t(pairs) * chromaRows <= INT32_MAX) {
        kernels.mergeUv(u.data, v.data, target.uv.data, pairs * chromaRows);
        return true;
    }
    for (std::int32_t k = 0; k < chromaRows; ++k) kernels.mergeUv(Row(u, k), Row(v, k), Row(target.uv, k), pairs);
    return true;
}

bool CopyNv12(SourcePlane y, SourcePlane uv, std::int32_t width, std::int32_t height, const Nv12Target& target,
              const RowKernels* rows) {
    if (!EvenSize(width, height) || !Holds(y, std::uint64_t(width), height) ||
        !Holds(uv, std::uint64_t(width), height / 2) || !HoldsFrame(target, width, height))
        return false;
    const RowKernels& kernels = Chosen(rows);
    CopyPlane(y, target.y, std::size_t(width), height, kernels);
    CopyPlane(uv, target.uv, std::size_t(width), height / 2, kernels);
    return true;
}
