// Conversion of the pictures applications hold into one NV12 frame of the same size: BGRA or BGRX
// (4 bytes a pixel), BGR24 (3 bytes a pixel), I420 (three planes), and NV12 itself from planes
// with other strides. The feeding library (sdk/) publishes with these. Pure logic: no platform
// headers; the row kernels behind it are chosen at run time (kernels/to_nv12_rows.h).
//
// Colour: BT.601 with limited range, the matrix and range the camera converts NV12 back to RGB
// with (kernels/nv12_to_rgb.h): Y 16..235 for black..white, U and V 16..240 around 128. With R,
// G, B a pixel's 8-bit components:
//   Y = ((66 R + 129 G + 25 B + 128) >> 8) + 16
// Chroma: one (U, V) pair for each 2 x 2 block of pixels, sited at the block's centre (between
// its four luma samples, horizontally and vertically), from the block's mean colour M: each
// component of the left column's two pixels averaged, the same for the right column, then the two
// column averages averaged, every average rounding half up, avg(a, b) = (a + b + 1) >> 1:
//   M = avg(avg(top left, bottom left), avg(top right, bottom right))
//   U = ((-38 MR - 74 MG + 112 MB + 128) >> 8) + 128
//   V = ((112 MR - 94 MG - 18 MB + 128) >> 8) + 128
// ">>" rounds toward minus infinity. The results always lie in the ranges above, so nothing is
// clamped. (The two roundings put M up to 3/4 of a level above the exact mean; U and V weigh the
// three components with weights that add up to 0, so the part of that shift the components share
// does not move them.) The fourth byte of a BGRA or BGRX pixel is never read into a value: alpha
// does not blend, a transparent pixel shows its colour. The placeholder's converter
// (kernels/bgr_to_nv12.h) has the same Y but averages four per-pixel U and V values instead.
//
// Layouts, from the top row down (row r of a plane starts at its pointer + r * stride):
//   BGRA / BGRX  one plane, bytes B, G, R, A (or X) per pixel: 32-bit little-endian 0xAARRGGBB,
//                what Windows calls a 32-bit DIB, D3D DXGI_FORMAT_B8G8R8A8, libyuv "ARGB"
//   BGR24        one plane, bytes B, G, R per pixel: a 24-bit DIB, libyuv "RGB24"
//   I420         the Y plane, then the U and the V plane of (width / 2) x (height / 2) bytes
//   NV12         the Y plane, then height / 2 rows of width / 2 interleaved (U, V) pairs, U first
// A negative stride reads a bottom-up picture (a DIB) given by its top row, the last in memory.
// Each row reads only the bytes its pixels take, and no byte of the target outside the rows'
// pixels (a stride's padding) is written. Source and target must not overlap.
//
// Sizes: width and height even and 2 or more (NV12 has no chroma for a half block); every call
// refuses another size, a null plane, or a stride shorter than a row, and then writes nothing.
#ifndef VCAM_KERNELS_TO_NV12_H
#define VCAM_KERNELS_TO_NV12_H

#include <cstddef>
#include <cstdint>

namespace ToNv12Rows {
struct RowKernels;
}

// One plane of a picture: where its top row starts and the distance from one row to the next.
struct SourcePlane {
    const std::uint8_t* data = nullptr;
    std::ptrdiff_t stride = 0;
};

struct TargetPlane {
    std::uint8_t* data = nullptr;
    std::ptrdiff_t stride = 0;
};

// The NV12 frame written: its luma plane and its (U, V) plane, each stride at least width.
struct Nv12Target {
    TargetPlane y;
    TargetPlane uv;
};

// Each gives true once the whole frame is written, false (nothing written) for the arguments
// refused above. rows: the row kernels of one level (tests and benchmarks); null for the best
// this processor runs.
bool ConvertBgraToNv12(SourcePlane bgra, std::int32_t width, std::int32_t height, const Nv12Target& target,
                       const ToNv12Rows::RowKernels* rows = nullptr);
bool ConvertBgr24ToNv12(SourcePlane bgr, std::int32_t width, std::int32_t height, const Nv12Target& target,
                        const ToNv12Rows::RowKernels* rows = nullptr);
bool ConvertI420ToNv12(SourcePlane y, SourcePlane u, SourcePlane v, std::int32_t width, std::int32_t height,
                       const Nv12Target& target, const ToNv12Rows::RowKernels* rows = nullptr);
bool CopyNv12(SourcePlane y, SourcePlane uv, std::int32_t width, std::int32_t height, const Nv12Target& target,
              const ToNv12Rows::RowKernels* rows = nullptr);

#endif
