#include "kernels/scale_filter_taps.h"

#include <algorithm>

namespace ScaleFilterTaps {
namespace {

Taps One(std::int64_t sample) {
    Taps taps;
    taps.first = std::int32_t(sample);
    return taps;
}

// The sample before or at the target's centre, ((2k + 1) s - d) / (2d) in source samples, and the
// fraction past it in 128ths (floor(64 ((2k + 1) s - d) / d), taken apart so that no product
// overflows); a centre before the first sample is the first sample.
Taps Bilinear(const Axis& a, std::int64_t k) {
    const std::int64_t num = (2 * k + 1) * a.s - a.d;
    if (num <= 0) return One(0);
    const std::int64_t at = (num / a.d) * 64 + (num % a.d) * 64 / a.d;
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
    const std::int64_t to = std::min((k + 1) * a.s, end);
    const std::int64_t length = to - from;
    Taps taps = One(from / a.d);
    taps.count = std::int32_t((to - 1) / a.d - from / a.d + 1);
    std::int64_t covered = 0;
    std::int64_t before = 0;
    for (std::int32_t t = 0; t < taps.count; ++t) {
        const std::int64_t sample = taps.first + t;
        covered += std::min(to, (sample + 1) * a.d) - std::max(from, sample * a.d);
        const std::int64_t upTo = (256 * covered + length) / (2 * length);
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
        case Kind::Box: return int(std::min<std::int64_t>((a.s + a.d - 1) / a.d + 1, kMaxTaps));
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
        case Kind::Nearest: return One(std::min(k * a.s / a.d, a.samples - 1));
    }
    return One(0);
}

}  // namespace ScaleFilterTaps
