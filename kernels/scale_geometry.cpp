#include "kernels/scale_geometry.h"

#include <algorithm>

namespace {

// The cut side: of the lengths the grain allows below the whole side (its multiples, at least one
// grain) and the whole side, the one nearest num / den (the exact length), the longer on a tie. A
// whole side no longer than its grain stays whole. num is below 2^62 and den below 2^31, so every
// product below stays below 2^63.
std::int32_t CutSide(std::uint64_t num, std::uint64_t den, std::int32_t whole, std::int32_t grain) {
    if (whole <= grain) return whole;
    const std::uint64_t g = std::uint64_t(grain), w = std::uint64_t(whole);
    const std::uint64_t lower = std::max(num / (den * g) * g, g);
    const auto miss = [&](std::uint64_t length) { return length * den > num ? length * den - num : num - length * den; };
    std::uint64_t best = w;
    for (const std::uint64_t length : {lower + g, lower}) {
        if (length < w && miss(length) < miss(best)) best = length;
    }
    return std::int32_t(best);
}

// Half of what the cut side leaves, rounded down to a multiple of the grain.
std::int32_t Offset(std::int32_t whole, std::int32_t side, std::int32_t grain) {
    const std::int32_t half = (whole - side) / 2;
    return half - half % std::max(grain, 1);
}

}  // namespace

ScaleRect CentredRect(ScaleSize picture, ScaleSize shape, ScaleGrain grain) {
    ScaleRect whole{0, 0, picture.width, picture.height};
    if (picture.width <= 0 || picture.height <= 0 || shape.width <= 0 || shape.height <= 0) return whole;
    const std::uint64_t pw = std::uint64_t(picture.width), ph = std::uint64_t(picture.height);
    const std::uint64_t aw = std::uint64_t(shape.width), ah = std::uint64_t(shape.height);
    ScaleRect rect = whole;
    if (aw * ph >= ah * pw) {
        // The shape is as wide as the picture or wider: whole width, height width * ah / aw.
        rect.height = CutSide(pw * ah, aw, picture.height, grain.y);
        rect.y = Offset(picture.height, rect.height, grain.y);
    } else {
        rect.width = CutSide(ph * aw, ah, picture.width, grain.x);
        rect.x = Offset(picture.width, rect.width, grain.x);
    }
    return rect;
}

ScaleRects AspectRects(ScaleAspect aspect, ScaleSize source, ScaleSize target, ScaleGrain sourceGrain,
                       ScaleGrain targetGrain) {
    ScaleRects rects{{0, 0, source.width, source.height}, {0, 0, target.width, target.height}};
    switch (aspect) {
        case ScaleAspect::Fit:
            rects.target = CentredRect(target, source, targetGrain);
            break;
        case ScaleAspect::Fill:
            rects.source = CentredRect(source, target, sourceGrain);
            break;
        case ScaleAspect::Stretch:
            break;
    }
    return rects;
}
