// A plain rendering of the scaler's pictures, one sample at a time with a division per sample,
// written from the rules of kernels/frame_scaler.h alone, so that the tests and the fuzzer compare
// the scaler with something that shares no code with it.
#ifndef VCAM_TESTS_KERNELS_SCALE_REFERENCE_H
#define VCAM_TESTS_KERNELS_SCALE_REFERENCE_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "kernels/frame_scaler.h"
#include "tests/support/rgb_reference.h"

namespace ScaleReference {

using Bytes = std::vector<std::uint8_t>;

// The sampling rules written out with a division per sample, plus the documented choices for
// corner cases: chroma row and pair indices past the source's last are clamped to it, a divisor
// of 0 picks index 0, a source without chroma reads as 128, I420's V plane follows U directly.
inline Bytes Render(const ScaleSpec& spec, const std::uint8_t* src) {
    const std::int64_t sw = spec.sourceWidth, sh = spec.sourceHeight;
    const std::int64_t dw = spec.targetWidth, dh = spec.targetHeight;
    const std::int64_t n = dw * dh;
    if (spec.mode == ScaleMode::Rgb24 || spec.mode == ScaleMode::Rgb32) {
        return VcamTest::ReferenceRgbFrame(src, sw, sh, dw, dh, spec.mode == ScaleMode::Rgb24 ? 3 : 4);
    }
    Bytes out(ScaleTargetBytes(spec));
    auto luma = [&](std::int64_t row, std::int64_t col) { return src[std::size_t(row * sw + col)]; };
    auto chroma = [&](std::int64_t row, std::int64_t pair, int t) -> std::uint8_t {
        if (sw / 2 == 0 || sh / 2 == 0) return 128;
        row = std::min(row, sh / 2 - 1);
        pair = std::min(pair, sw / 2 - 1);
        return src[std::size_t(sw * sh + row * sw + 2 * pair + t)];
    };
    if (spec.mode == ScaleMode::Yuy2) {
        std::size_t o = 0;
        int t = 0;
        for (std::int64_t i = 0; i < dh; ++i) {
            const std::int64_t crow = dh / 2 ? ((i / 2) * (sh / 2)) / (dh / 2) : 0;
            for (std::int64_t j = 0; j < dw; ++j) {
                const std::int64_t pair = dw / 2 ? ((j / 2) * (sw / 2)) / (dw / 2) : 0;
                out[o++] = luma((i * sh) / dh, (j * sw) / dw);
                out[o++] = chroma(crow, pair, t);
                t ^= 1;
            }
        }
        return out;
    }
    for (std::int64_t i = 0; i < dh; ++i)
        for (std::int64_t j = 0; j < dw; ++j) out[std::size_t(i * dw + j)] = luma((i * sh) / dh, (j * sw) / dw);
    const std::int64_t rows = dh / 2, pairs = dw / 2;
    for (std::int64_t k = 0; k < rows; ++k) {
        for (std::int64_t p = 0; p < pairs; ++p) {
            const std::int64_t row = (k * sh) / dh, pair = (p * sw) / dw;
            if (spec.mode == ScaleMode::Nv12) {
                out[std::size_t(n + k * pairs * 2 + 2 * p)] = chroma(row, pair, 0);
                out[std::size_t(n + k * pairs * 2 + 2 * p + 1)] = chroma(row, pair, 1);
            } else {
                out[std::size_t(n + k * pairs + p)] = chroma(row, pair, 0);
                out[std::size_t(n + rows * pairs + k * pairs + p)] = chroma(row, pair, 1);
            }
        }
    }
    return out;
}

// The rows of a picture's planes, plane after plane, each row's own bytes only (ScalePlaneRowBytes),
// top row first: what two layouts of the same picture must agree on.
inline Bytes PlaneRows(const ScaleSpec& spec, const ScaleTarget& target) {
    Bytes rows;
    for (int p = 0; p < ScalePlaneCount(spec.mode); ++p) {
        const std::size_t bytes = ScalePlaneRowBytes(spec.mode, p, spec.targetWidth);
        for (std::int32_t i = 0; i < ScalePlaneRows(spec.mode, p, spec.targetHeight); ++i) {
            const std::uint8_t* row = target.planes[p].data + std::ptrdiff_t(i) * target.planes[p].stride;
            rows.insert(rows.end(), row, row + bytes);
        }
    }
    return rows;
}

}  // namespace ScaleReference

#endif
