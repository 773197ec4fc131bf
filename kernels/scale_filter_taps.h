// The smooth filter's taps along one axis of a plane: which source samples each target sample
// blends and with what weights, in 128ths. Pure integer arithmetic: no platform headers. The rules
// are kernels/frame_scaler.h's (ScaleFilter::Smooth); the plane walks of kernels/scale_smooth.cpp
// turn these taps into the row kernels' tables.
#ifndef VCAM_KERNELS_SCALE_FILTER_TAPS_H
#define VCAM_KERNELS_SCALE_FILTER_TAPS_H

#include <cstdint>

namespace ScaleFilterTaps {

// Reductions beyond this ratio on an axis take the nearest sample instead of a box: a box of
// more samples would not fit the rows' tables, and a picture reduced that far keeps no detail a
// filter could save.
constexpr std::int64_t kMaxBoxRatio = 32;
// The most taps a target sample has: a box over at most kMaxBoxRatio samples touches one more
// where its ends fall inside samples.
constexpr int kMaxTaps = int(kMaxBoxRatio) + 2;

// One axis: the luma sizes that set its ratio (source size s, target size d, both above 0) and
// the number of samples the plane has along it (the luma size, or its chroma rows or pairs).
// Target index k of the plane covers the source interval [k * s / d, (k + 1) * s / d) in the
// plane's own samples: for luma directly, for the 4:2:0 chroma because a chroma sample spans
// two luma samples on both sides.
struct Axis {
    std::int64_t s = 1;
    std::int64_t d = 1;
    std::int64_t samples = 1;
};

// The taps of one target sample: `count` consecutive source samples from `first`, their weights
// summing to 128. The weights past count are not set: the taps of every row are made again for
// each row, and clearing all of them was a few per cent of a 3:1 reduction's time.
struct Taps {
    std::int32_t first;
    std::int32_t count;
    std::uint8_t weight[kMaxTaps];
};

// How an axis filters: 1:1 takes sample k, an enlargement interpolates between the two samples
// around the target's centre, a reduction averages the box it covers, a reduction beyond
// kMaxBoxRatio takes the nearest sample.
enum class Kind { Same, Bilinear, Box, Nearest };
Kind KindOf(const Axis& axis);

// The most taps any target sample of the axis has.
int MostTaps(const Axis& axis);

// The taps of target sample k (k from 0). Indices past the plane's last sample take the last.
Taps TapsOf(const Axis& axis, std::int64_t k);

}  // namespace ScaleFilterTaps

#endif
