// The rectangles of the scaler's aspect modes, in integer arithmetic and exact to a pixel. Pure
// logic: no platform headers.
//
// Both modes place the largest centred rectangle of one aspect inside a picture of another:
//  - fit: the whole source goes into that rectangle of the target, with the source's aspect (the
//    rest of the target is black);
//  - fill: that rectangle of the source, with the target's aspect, goes onto the whole target
//    (the rest of the source is cut off).
// One side of the rectangle is the picture's whole side. The other, the cut side, is the length
// nearest the exact one (the whole side times the aspect, a fraction) among the multiples of the
// grain below the picture's side and the picture's side itself, the longer on a tie, and at least
// one grain; its offset is half of what is left, rounded down to a multiple of the grain. So the
// rectangle keeps the aspect to within half a grain and is centred to within a grain: a 4:3
// picture in 1920x1080 is 1440x1080 at (240, 0) exactly. A side no longer than its grain is never
// cut. Where both aspects are equal the rectangle is the whole picture.
//
// The grain is what the layout needs for its chroma to line up with the rectangle: the NV12
// source, NV12 and I420 targets subsample chroma both ways (2 x 2), YUY2 targets pair pixels
// along a row (2 x 1), RGB targets take any rectangle (1 x 1).
#ifndef VCAM_KERNELS_SCALE_GEOMETRY_H
#define VCAM_KERNELS_SCALE_GEOMETRY_H

#include <cstdint>

// A picture size in pixels.
struct ScaleSize {
    std::int32_t width = 0;
    std::int32_t height = 0;
};

// How the source's picture covers the target.
enum class ScaleAspect : std::int32_t {
    Stretch = 0,  // the whole source onto the whole target, taking the target's aspect
    Fit = 1,      // the whole source, keeping its aspect, in a centred rectangle; black bars around it
    Fill = 2,     // the centred part of the source with the target's aspect onto the whole target
};

// A rectangle of a picture: its top left pixel and its size.
struct ScaleRect {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;

    friend constexpr bool operator==(const ScaleRect& a, const ScaleRect& b) {
        return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
    }
    friend constexpr bool operator!=(const ScaleRect& a, const ScaleRect& b) { return !(a == b); }
};

// The multiples that a cut side and its offset keep, across (x) and down (y).
struct ScaleGrain {
    std::int32_t x = 1;
    std::int32_t y = 1;
};

// The largest centred rectangle of `picture` with the aspect of `shape` (by the rules above).
// A picture or shape with a side of zero or below gives the whole picture.
ScaleRect CentredRect(ScaleSize picture, ScaleSize shape, ScaleGrain grain);

// What a spec's aspect reads and writes: the rectangle of the source scaled, and the rectangle of
// the target it is scaled to.
struct ScaleRects {
    ScaleRect source;
    ScaleRect target;
};

// Stretch: both whole. Fit: the whole source into CentredRect(target, source, targetGrain). Fill:
// CentredRect(source, target, sourceGrain) onto the whole target. An unknown aspect stretches.
ScaleRects AspectRects(ScaleAspect aspect, ScaleSize source, ScaleSize target, ScaleGrain sourceGrain,
                       ScaleGrain targetGrain);

#endif
