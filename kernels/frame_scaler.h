// Scaler and layout converter for NV12 frames.
//
// Turns one NV12 picture of any size into one picture of the output size as NV12, I420, YUY2 or
// an uncompressed RGB bitmap (RGB24, RGB32; kernels/nv12_to_rgb.h has the conversion), by
// nearest-neighbour sampling or a smooth filter, fitted, filled or stretched, mirrored or not,
// straight into the caller's planes: no allocation (the smooth filter's rows pass through small
// buffers on the stack), and the destination is only written, never read (a sample buffer may
// live in uncached memory).
//
// Source layout: width * height luma bytes, then height / 2 chroma rows of width bytes, each
// holding width / 2 interleaved (U, V) pairs. All "/ 2" truncate.
//
// Target layout: the planes of ScaleTarget, each a first (top) row and a signed stride, so that a
// renderer's wider surface, a Media Foundation 2D buffer's pitch or a bottom-up bitmap is written
// in place. Only each row's own bytes (ScalePlaneRowBytes) are written; the bytes between the end
// of a row and the start of the next are never touched. The packed form (ScaleTarget::Packed, and
// the ScaleFrame overload with one destination pointer) is the layout of ScaleTargetBytes.
//
// Aspect (ScaleOptions::aspect, kernels/scale_geometry.h): stretch scales the whole source to the
// whole target; fit scales it into a centred rectangle of the target with the source's aspect and
// paints the rest black; fill scales a centred rectangle of the source with the target's aspect
// to the whole target. The rules below then apply to those rectangles as to pictures of their own:
// sw, sh are the source rectangle's size and dw, dh the target rectangle's, rows and columns count
// from their top left corners. Black is Y 16 with U and V 128 (YUY2: (16, 128) for each pixel),
// and RGB 0, 0, 0 (RGB32's fourth byte 255, as in every converted pixel).
//
// Mirror (ScaleOptions::mirror): every row of the picture in the target rectangle in reverse order.
// Target column j takes what column dw - 1 - j takes without it, and the pair of chroma index m
// what index M - 1 - m takes, where M is the row's number of chroma indices: dw / 2 in NV12 and
// I420, (dw + 1) / 2 in YUY2 and RGB (the pixels' pair indices j / 2 below). For an even width
// that is the picture flipped left to right; the target rectangle itself stays where it is.
//
// Sampling: target row i comes from source row (i * sh) / dh, target column j from source column
// (j * sw) / dw (truncating, so the first target row and column are the first source ones). The
// NV12 and I420 chroma rows and pairs use the same rule over the chroma grid: chroma row
// (k * sh) / dh, pair (p * sw) / dw. YUY2 takes chroma row ((i / 2) * (sh / 2)) / (dh / 2) and
// pair ((j / 2) * (sw / 2)) / (dw / 2), with the U/V selector flipping after every target pixel
// across the whole picture (for an odd width, row i of the whole target starts on V when i is
// odd). Equal sizes copy planes instead of sampling, with the same result.
// RGB pixel (i, j) converts luma sample (i, j) with the chroma pair of the NV12 rule for chroma
// row i / 2 and pair j / 2: source chroma row ((i / 2) * sh) / dh, pair ((j / 2) * sw) / dw. For
// even target sizes that is exactly the NV12 target converted pixel by pixel. The packed RGB
// layout stores the rows bottom row first (target row i at row dh - 1 - i), each padded with
// zero bytes to a multiple of 4 bytes, as a BI_RGB bitmap is laid out.
//
// Smooth (ScaleFilter::Smooth; the default, nearest, is the sampling above): each plane filtered
// along one axis and then the other, each pass rounding to bytes: (sum of weight * sample + 64)
// >> 7 with weights in 128ths that sum to 128 (kernels/scale_filter_taps.h computes them). The
// planes are the luma and the chroma grid of the layout: (dw / 2) x (dh / 2) pairs for NV12 and
// I420, ((dw + 1) / 2) x ((dh + 1) / 2) for YUY2 and RGB, whose pixel (i, j) takes pair
// (i / 2, j / 2). Along an axis with source size s and target size d (luma sizes, for the chroma
// too), target sample k of a plane covers the source interval [k s / d, (k + 1) s / d) of that
// plane's own samples (a chroma sample spans two luma samples both ways), and
//  - where d = s, it is sample k;
//  - where d > s, bilinear at the target's centre c = ((2k + 1) s - d) / (2d), in samples: with
//    X = floor(128 c) (0 where c < 0), sample X >> 7 weighs 128 - f and the next one f, where
//    f = X & 127 (the last sample alone where X >> 7 is the last or beyond);
//  - where d < s, a box: every sample weighs its share of the interval (cut at the plane's end),
//    the weights being the steps of the running share rounded to 128ths (halves up).
// A sample index past the plane's last takes the last. Where the target is taller than the source
// (dh > sh) a plane is filtered across first (each source row to the target width) and then down;
// otherwise down first (each target row from the source rows, at the source width) and then
// across. A picture reduced by more than 32 times on either axis (sw > 32 dw or sh > 32 dh) is
// sampled by the nearest-neighbour rules instead: it keeps no detail a filter could save, and a
// box that wide would not fit the filter's tables. The mirror reverses each plane's rows as above.
// Equal sizes give the nearest-neighbour picture (every axis 1:1).
//
// Odd sizes and other corner cases, decided here:
//  - A size of zero or below, an unknown mode, or a picture too large to address writes nothing
//    (ScaleTargetBytes gives 0 for such a target, ScaleSourceBytes 0 for such a source); so does a
//    target plane without memory or whose stride is shorter than its rows.
//  - Odd target sizes use the truncated plane sizes of ScaleTargetBytes: NV12 and I420 have
//    dh / 2 chroma rows of dw / 2 pairs, and I420's V plane follows the U plane directly (at
//    dw * dh + (dw / 2) * (dh / 2)), so the whole picture fits in ScaleTargetBytes. YUY2 writes
//    dw * 2 bytes per row, dw * dh * 2 in all.
//  - Odd sizes always go through the sampling rules above; the whole-plane copies are for even
//    sizes, where both give the same bytes.
//  - Where a sampling rule would pick a chroma row or pair past the source's last one (odd
//    source sizes, the last row or column of an odd RGB target, or a target width or height of
//    1, where dw / 2 or dh / 2 is 0), the last
//    existing row or pair is used; a divisor of 0 selects row or pair 0.
//  - A source narrower or shorter than 2 pixels has no chroma at all: the target's chroma bytes
//    are 128 (neutral), luma is sampled as usual.
#ifndef VCAM_KERNELS_FRAME_SCALER_H
#define VCAM_KERNELS_FRAME_SCALER_H

#include <cstddef>
#include <cstdint>

#include "kernels/scale_geometry.h"

// Target layout of the scaler.
enum class ScaleMode : std::int32_t {
    Nv12 = 0,  // W * H luma, then H / 2 rows of W / 2 interleaved (U, V) pairs
    I420 = 1,  // W * H luma, then the U plane, then the V plane, each (W / 2) * (H / 2)
    Yuy2 = 2,  // H rows of W / 2 groups (Y0, U, Y1, V)
    Rgb24 = 3,  // H rows of W pixels (B, G, R), each row padded to 4 bytes, bottom row first
    Rgb32 = 4,  // H rows of W pixels (B, G, R, 255), bottom row first
};

// How the picture is sampled.
enum class ScaleFilter : std::int32_t {
    Nearest = 0,  // the nearest-neighbour rules above
    Smooth = 1,   // a box filter where it shrinks, bilinear where it grows (the rules above)
};

// What a user chooses about the picture, apart from its layout and size; the defaults give the
// plain stretched nearest-neighbour picture. One value, so that the camera's settings can hand it
// on whole and tell when it changed.
struct ScaleOptions {
    ScaleAspect aspect = ScaleAspect::Stretch;  // kernels/scale_geometry.h
    ScaleFilter filter = ScaleFilter::Nearest;
    bool mirror = false;  // left and right exchanged, as a self-view shows

    friend constexpr bool operator==(const ScaleOptions& a, const ScaleOptions& b) {
        return a.aspect == b.aspect && a.filter == b.filter && a.mirror == b.mirror;
    }
    friend constexpr bool operator!=(const ScaleOptions& a, const ScaleOptions& b) { return !(a == b); }
};

// The scaler's parameters: five 32-bit signed fields in this order (layout, source size, target
// size), then the options. Built with named parts, so that the source and the target size cannot
// change places unseen:
//   const ScaleSpec spec = ScaleSpec::For(ScaleMode::Yuy2).WithSource({1280, 720}).WithTarget({640, 480});
// Each With gives a changed copy and leaves the spec it is called on alone.
struct ScaleSpec {
    ScaleMode mode = ScaleMode::Nv12;
    std::int32_t sourceWidth = 0;
    std::int32_t sourceHeight = 0;
    std::int32_t targetWidth = 0;
    std::int32_t targetHeight = 0;
    ScaleOptions options;

    // A spec of this mode with both sizes 0 (a spec that writes nothing until both are given).
    static constexpr ScaleSpec For(ScaleMode layout) {
        ScaleSpec spec;
        spec.mode = layout;
        return spec;
    }
    constexpr ScaleSpec WithMode(ScaleMode layout) const {
        ScaleSpec spec = *this;
        spec.mode = layout;
        return spec;
    }
    constexpr ScaleSpec WithSource(ScaleSize size) const {
        ScaleSpec spec = *this;
        spec.sourceWidth = size.width;
        spec.sourceHeight = size.height;
        return spec;
    }
    constexpr ScaleSpec WithTarget(ScaleSize size) const {
        ScaleSpec spec = *this;
        spec.targetWidth = size.width;
        spec.targetHeight = size.height;
        return spec;
    }
    constexpr ScaleSpec WithOptions(const ScaleOptions& chosen) const {
        ScaleSpec spec = *this;
        spec.options = chosen;
        return spec;
    }
    constexpr ScaleSpec WithAspect(ScaleAspect aspect) const {
        ScaleSpec spec = *this;
        spec.options.aspect = aspect;
        return spec;
    }
    constexpr ScaleSpec WithFilter(ScaleFilter filter) const {
        ScaleSpec spec = *this;
        spec.options.filter = filter;
        return spec;
    }
    constexpr ScaleSpec WithMirror(bool mirrored) const {
        ScaleSpec spec = *this;
        spec.options.mirror = mirrored;
        return spec;
    }
    constexpr ScaleSize Source() const { return ScaleSize{sourceWidth, sourceHeight}; }
    constexpr ScaleSize Target() const { return ScaleSize{targetWidth, targetHeight}; }
};
static_assert(offsetof(ScaleSpec, mode) == 0 && offsetof(ScaleSpec, sourceWidth) == 4 &&
                  offsetof(ScaleSpec, sourceHeight) == 8 && offsetof(ScaleSpec, targetWidth) == 12 &&
                  offsetof(ScaleSpec, targetHeight) == 16 && offsetof(ScaleSpec, options) == 20,
              "ScaleSpec is five 32-bit fields, then the options");

// Bytes of a target picture of this mode and size: W*H + (H/2)*(W/2)*2 for NV12,
// W*H + 2*(W/2)*(H/2) for I420, W*H*2 for YUY2, ((W*3 + 3) & ~3) * H for RGB24, W*4*H for
// RGB32. 0 for an unknown mode, a size of zero or below,
// or a picture too large to address.
std::size_t ScaleTargetBytes(ScaleMode mode, std::int32_t width, std::int32_t height);
std::size_t ScaleTargetBytes(const ScaleSpec& spec);

// Bytes the scaler may read from an NV12 source of this size: width * height * 3 / 2 (the
// packed layout itself never needs more). 0 for a size of zero or below or one too large.
std::size_t ScaleSourceBytes(std::int32_t width, std::int32_t height);

// One plane of a target picture: where its top row starts, and the signed distance in bytes from
// the start of one row to the start of the next (negative where the rows go up in memory, as in a
// bottom-up bitmap).
struct ScaleTargetPlane {
    std::uint8_t* data = nullptr;
    std::ptrdiff_t stride = 0;
};

// Where a target picture goes: NV12 has its luma and chroma planes, I420 its luma, U and V
// planes, YUY2 and RGB one plane of packed pixels. Planes a layout does not have are ignored.
struct ScaleTarget {
    ScaleTargetPlane planes[3];

    // The packed layout of ScaleTargetBytes at `destination` (RGB bottom row first; the rows' zero
    // padding is written only by the ScaleFrame overload that takes one pointer).
    static ScaleTarget Packed(ScaleMode mode, std::int32_t width, std::int32_t height, std::uint8_t* destination);

    // A surface of `pitch` bytes per luma (or packed) row starting at `buffer`, laid out as
    // DirectShow samples and Media Foundation buffers lay out a picture of that pitch: NV12's
    // chroma rows right after the height luma rows at the same pitch; I420's U plane right after
    // the luma and the V plane after height / 2 U rows, both at pitch / 2; YUY2 rows at pitch; RGB
    // bottom row first, as a BI_RGB bitmap (picture row i at buffer + (height - 1 - i) * pitch).
    // A top-down RGB surface is one plane {top row, pitch}.
    static ScaleTarget Surface(ScaleMode mode, std::int32_t height, std::uint8_t* buffer, std::ptrdiff_t pitch);
};

// A picture's planes laid out as ScaleTarget lays them out, to be read only (kernels/picture_copy.h
// copies from them).
struct ScalePicturePlane {
    const std::uint8_t* data = nullptr;
    std::ptrdiff_t stride = 0;
};

struct ScalePicture {
    ScalePicturePlane planes[3];

    // The packed layout of ScaleTargetBytes at `picture`, as ScaleTarget::Packed.
    static ScalePicture Packed(ScaleMode mode, std::int32_t width, std::int32_t height, const std::uint8_t* picture);
    // The planes a target was written at.
    static ScalePicture Of(const ScaleTarget& target);
};

// The planes of a layout (0 for an unknown mode), and for plane `plane` of a target of this size
// the bytes of each row that the scaler writes and the number of rows: NV12 luma width and height,
// chroma (width / 2) * 2 and height / 2; I420 luma width and height, U and V width / 2 and height /
// 2; YUY2 width * 2 and height; RGB24 width * 3, RGB32 width * 4, and height. 0 for a plane the
// layout does not have or a size of zero or below.
int ScalePlaneCount(ScaleMode mode);
std::size_t ScalePlaneRowBytes(ScaleMode mode, int plane, std::int32_t width);
std::int32_t ScalePlaneRows(ScaleMode mode, int plane, std::int32_t height);

// The rectangles the spec's aspect reads from the source and writes in the target
// (kernels/scale_geometry.h), with the grains of the NV12 source and of the target's layout: NV12
// and I420 2 x 2, YUY2 2 x 1, RGB 1 x 1. Only meaningful where ScaleTargetBytes and
// ScaleSourceBytes are not 0.
ScaleRects ScaleRectangles(const ScaleSpec& spec);

// Writes the whole target picture into the target's planes, reading at most
// ScaleSourceBytes(sourceWidth, sourceHeight) bytes of source. True when it wrote the picture;
// false, with nothing written, when ScaleTargetBytes(spec) or ScaleSourceBytes is 0, the source is
// null, or a plane with rows to write has no memory or a stride shorter than its rows' bytes.
// Neither the planes nor their rows may overlap each other or the source.
bool ScaleFrame(const ScaleSpec& spec, const ScaleTarget& target, const std::uint8_t* source);

// The packed case: writes the whole target picture, ScaleTargetBytes(spec) bytes, into
// destination (ScaleTarget::Packed, with the RGB rows' padding set to 0), reading at most
// ScaleSourceBytes(sourceWidth, sourceHeight) bytes of source. Writes nothing when either of the
// two is 0. Source and destination must not overlap.
void ScaleFrame(const ScaleSpec& spec, std::uint8_t* destination, const std::uint8_t* source);

#endif
