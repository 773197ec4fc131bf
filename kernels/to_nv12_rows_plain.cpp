// The plain rows of the conversions into NV12: the formulas of kernels/to_nv12.h pixel by pixel,
// the reference of every other level and the tails of their rows.
#include <cstring>

#include "kernels/to_nv12_rows.h"

namespace ToNv12Rows {
namespace {

// v >> 8 rounding toward minus infinity, however the compiler shifts negative values.
constexpr int FloorShift8(int v) { return v >= 0 ? v >> 8 : -((-v + 255) >> 8); }

constexpr int Average(int a, int b) { return (a + b + 1) >> 1; }

template <int kBytes>
void Rows(const Byte* top, const Byte* bottom, Byte* yTop, Byte* yBottom, Byte* uv, std::int32_t width) {
    auto luma = [](const Byte* p) { return Byte(FloorShift8(66 * p[2] + 129 * p[1] + 25 * p[0] + 128) + 16); };
    for (std::int32_t x = 0; x < width; ++x) {
        yTop[x] = luma(top + kBytes * x);
        yBottom[x] = luma(bottom + kBytes * x);
    }
    for (std::int32_t x = 0; x + 1 < width; x += 2) {
        const Byte* a = top + kBytes * x;
        const Byte* c = bottom + kBytes * x;
        int mean[3];
        for (int k = 0; k < 3; ++k) mean[k] = Average(Average(a[k], c[k]), Average(a[kBytes + k], c[kBytes + k]));
        const int b = mean[0], g = mean[1], r = mean[2];
        uv[x] = Byte(FloorShift8(-38 * r - 74 * g + 112 * b + 128) + 128);
        uv[x + 1] = Byte(FloorShift8(112 * r - 94 * g - 18 * b + 128) + 128);
    }
}

void CopyBytes(Byte* out, const Byte* in, std::size_t count) { std::memcpy(out, in, count); }

}  // namespace

void PlainBgraRows(const Byte* top, const Byte* bottom, Byte* yTop, Byte* yBottom, Byte* uv, std::int32_t width) {
    Rows<4>(top, bottom, yTop, yBottom, uv, width);
}
void PlainBgr24Rows(const Byte* top, const Byte* bottom, Byte* yTop, Byte* yBottom, Byte* uv, std::int32_t width) {
    Rows<3>(top, bottom, yTop, yBottom, uv, width);
}
void PlainMergeUv(const Byte* u, const Byte* v, Byte* uv, std::int32_t pairs) {
    for (std::int32_t p = 0; p < pairs; ++p) {
        uv[2 * p] = u[p];
        uv[2 * p + 1] = v[p];
    }
}

const RowKernels kPlainRows = {PlainBgraRows, PlainBgr24Rows, PlainMergeUv, CopyBytes};

}  // namespace ToNv12Rows
