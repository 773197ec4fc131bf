// Putting a target row's samples into their layout, for the plane walks that make a row's luma and
// pairs first (the mirrored and the smooth rows). Internal to kernels/; pure logic.
#ifndef VCAM_KERNELS_SCALE_LAYOUT_H
#define VCAM_KERNELS_SCALE_LAYOUT_H

#include <cstddef>
#include <cstdint>

#include "kernels/scale_rows.h"

namespace ScaleLayout {

using ScaleRows::Byte;

// YUY2 pixels first .. first + n - 1 of a row (first even) from their luma samples and the pairs of
// their pair indices: packed groups where the picture's width is even; else one pixel at a time,
// the U/V selector flipping after every pixel from V at pixel first where startsOnV.
inline void PutYuy2Pixels(const ScaleRows::RowKernels& k, Byte* row, std::int32_t first, const Byte* luma,
                          const Byte* pairs, std::int32_t n, bool oddWidth, bool startsOnV) {
    Byte* out = row + 2 * std::size_t(first);
    if (!oddWidth) {
        k.packPairs(out, luma, pairs, std::size_t(n / 2));
        return;
    }
    for (std::int32_t j = 0; j < n; ++j) {
        out[2 * j] = luma[j];
        out[2 * j + 1] = pairs[2 * (j / 2) + ((j % 2 != 0) != startsOnV ? 1 : 0)];
    }
}

}  // namespace ScaleLayout

#endif
