#include "kernels/scale_filter_taps.h"

#include <algorithm>
#include <numeric>

#if defined(__GNUC__)
#define VCAM_TAPS_INLINE inline __attribute__((always_inline))
#else
#define VCAM_TAPS_INLINE inline
#endif

namespace ScaleFilterTaps {
namespace {

// The box weights of a whole ratio r: r samples of equal share, the running share t / r rounded to
// (256 t + r) / (2 r) 128ths (the general rule below with the common factor d taken out).
struct WholeRatioWeights {
    constexpr WholeRatioWeights() : weights() {
        for (int r = 1; r <= kMaxBoxRatio; ++r) {
            int before = 0;
            for (int t = 0; t < r; ++t) {
                const int upTo = (256 * (t + 1) + r) / (2 * r);
                weights[r][t] = std::uint8_t(upTo - before);
                before = upTo;
            }
        }
    }
    std::uint8_t weights[kMaxBoxRatio + 1][kMaxBoxRatio];
};
constexpr WholeRatioWeights kWholeRatio;

// a / b for non-negative a and b, in 32 bits where both fit: the taps of every row are computed
// again for each row, and a 64-bit division takes several times as long on the processors measured.
VCAM_TAPS_INLINE std::int64_t Divide(std::int64_t a, std::int64_t b) {
    if (((a | b) >> 32) == 0) return std::int64_t(std::uint32_t(a) / std::uint32_t(b));
    return a / b;
}

Taps One(std::int64_t sample) {
    Taps taps;
    taps.first = std::int32_t(sample);
    taps.count = 1;
    taps.weight[0] = 128;
    return taps;
}

// The sample before or at the target's centre, ((2k + 1) s - d) / (2d) in source samples, and the
// fraction past it in 128ths (floor(64 ((2k + 1) s - d) / d), taken apart so that no product
// overflows); a centre before the first sample is the first sample.
Taps Bilinear(const Axis& a, std::int64_t k) {
    const std::int64_t num = (2 * k + 1) * a.s - a.d;
    if (num <= 0) return One(0);
    const std::int64_t whole = Divide(num, a.d);
    const std::int64_t at = whole * 64 + Divide((num - whole * a.d) * 64, a.d);
    const std::int64_t sample = at >> 7;
    const std::int64_t fraction = at & 127;
    if (sample >= a.samples - 1) return One(a.samples - 1);
    Taps taps = One(sample);
    if (fraction != 0) {
        taps.count = 2;
        taps.weight[0] = std::uint8_t(128 - fraction);
        taps.weight[1] = std::uint8_t(fraction);
    }
    return taps;
}

// The box [k s, (k + 1) s) in units of 1 / d, cut at the plane's end: each sample weighs what of
// it the box covers. The weights are the steps of the running coverage rounded to 128ths (halves
// up), so that they sum to 128 exactly.
Taps Box(const Axis& a, std::int64_t k) {
    const std::int64_t end = a.samples * a.d;
    const std::int64_t from = k * a.s;
    if (from >= end) return One(a.samples - 1);
    if (a.s % a.d == 0 && from + a.s <= end) {
        // A whole ratio and a box inside the plane: the weights of kWholeRatio (the taps of every
        // row are made for each row, and a division per tap was a noticeable part of a 3:1 or 2:1
        // reduction's time).
        const std::int32_t r = std::int32_t(Divide(a.s, a.d));
        Taps taps = One(Divide(from, a.d));
        taps.count = r;
        std::copy_n(kWholeRatio.weights[r], r, taps.weight);
        return taps;
    }
    const std::int64_t to = std::min((k + 1) * a.s, end);
    const std::int64_t length = to - from;
    Taps taps = One(Divide(from, a.d));
    taps.count = std::int32_t(Divide(to - 1, a.d) - taps.first + 1);
    std::int64_t covered = 0;
    std::int64_t before = 0;
    for (std::int32_t t = 0; t < taps.count; ++t) {
        const std::int64_t sample = taps.first + t;
        covered += std::min(to, (sample + 1) * a.d) - std::max(from, sample * a.d);
        const std::int64_t upTo = Divide(256 * covered + length, 2 * length);
        taps.weight[t] = std::uint8_t(upTo - before);
        before = upTo;
    }
    return taps;
}

}  // namespace

Kind KindOf(const Axis& a) {
    if (a.s == a.d) return Kind::Same;
    if (a.s < a.d) return Kind::Bilinear;
    return a.s <= kMaxBoxRatio * a.d ? Kind::Box : Kind::Nearest;
}

int MostTaps(const Axis& a) {
    switch (KindOf(a)) {
        case Kind::Bilinear: return 2;
        case Kind::Box: {
            // A box of s / d samples from k s / d touches ceil(k s / d + s / d) - floor(k s / d)
            // samples; its start's fraction is a multiple of g / d (g = gcd(s, d)), at most
            // (d - g) / d, so the most is ceil((s + d - g) / d).
            const std::int64_t g = std::gcd(a.s, a.d);
            return int(std::min<std::int64_t>((a.s + a.d - g + a.d - 1) / a.d, kMaxTaps));
        }
        case Kind::Same:
        case Kind::Nearest: break;
    }
    return 1;
}

Taps TapsOf(const Axis& a, std::int64_t k) {
    switch (KindOf(a)) {
        case Kind::Same: return One(std::min(k, a.samples - 1));
        case Kind::Bilinear: return Bilinear(a, k);
        case Kind::Box: return Box(a, k);
        case Kind::Nearest: return One(std::min(Divide(k * a.s, a.d), a.samples - 1));
    }
    return One(0);
}

}  // namespace ScaleFilterTaps
