/*
 * Checks a scaling request, works out where its planes and rectangles lie, and hands the sampling
 * to ScaleSmooth or ScaleNearest. ScaleFrame validates sizes and planes before the first write,
 * crops the source view and narrows the target view to the aspect's rectangles, scales between
 * them, then blackens what the picture leaves uncovered. The one-pointer overload builds packed
 * planes first and clears the RGB row padding afterwards. Size, row and offset helpers must agree
 * on how odd sides truncate, because the planes, the black borders and the buffer sizes are all
 * derived from them.
 */
#include "kernels/frame_scaler.h"

#include <algorithm>
#include <cstring>

#include "kernels/nv12_to_rgb.h"
#include "kernels/scale_filter_taps.h"
#include "kernels/scale_nearest.h"
#include "kernels/scale_smooth.h"
#include "kernels/scale_rows.h"
#include "kernels/scale_views.h"

// The scaler's API: sizes, plane layouts and the checks of a target, the aspect's rectangles and
// the black around a fitted picture; the pictures themselves are walked by
// kernels/scale_nearest.cpp and kernels/scale_smooth.cpp.

namespace {

using ScaleViews::Byte;
using ScaleViews::PlaneOut;
using ScaleViews::SourceView;
using ScaleViews::TargetView;

// Byte counts above this are refused, since plane offsets and strides are signed ptrdiff_t values.
constexpr std::uint64_t kMaxAddressable = PTRDIFF_MAX;

// Meaningful for the RGB modes only; any other mode would get 4, so callers select RGB first.
int BytesPerRgbPixel(ScaleMode mode) { return mode == ScaleMode::Rgb24 ? 3 : 4; }

bool IsRgb(ScaleMode mode) { return mode == ScaleMode::Rgb24 || mode == ScaleMode::Rgb32; }

// Plane p's bytes for the target columns [x0, x1) (x0 and x1 even where the layout pairs columns,
// or x1 the target's width), and its rows for the target rows [y0, y1) (likewise).
std::size_t PlaneBytesAt(ScaleMode mode, int p, std::int32_t x) {
    const std::size_t u = std::size_t(x);
    switch (mode) {
        // Rounding down to whole pairs matters at an odd target width: x = 5 ends the chroma at
        // byte 4, matching ScalePlaneRowBytes.
        case ScaleMode::Nv12: return p == 0 ? u : (u / 2) * 2;
        case ScaleMode::I420: return p == 0 ? u : u / 2;
        case ScaleMode::Yuy2: return 2 * u;
        case ScaleMode::Rgb24: return 3 * u;
        case ScaleMode::Rgb32: return 4 * u;
    }
    return 0;
}

std::int32_t PlaneRowAt(ScaleMode mode, int p, std::int32_t y) {
    const bool subsampled = (mode == ScaleMode::Nv12 || mode == ScaleMode::I420) && p > 0;
    return subsampled ? y / 2 : y;
}

// The part of the target view that rectangle r covers.
TargetView SubTarget(const TargetView& whole, const ScaleRect& r) {
    // The copy carries mode and mirror over; only the plane starts, the size and the first row
    // change.
    TargetView sub = whole;
    for (int p = 0; p < ScalePlaneCount(whole.mode); ++p) {
        sub.planes[p] = whole.planes[p].At(PlaneRowAt(whole.mode, p, r.y), std::int64_t(PlaneBytesAt(whole.mode, p, r.x)));
    }
    sub.width = r.width;
    sub.height = r.height;
    // Rows keep their number in the whole target, because the U/V alternation of an odd-width YUY2
    // picture runs across the whole picture and does not restart at the rectangle.
    sub.firstRow = whole.firstRow + r.y;
    return sub;
}

// Black in plane p, as four bytes repeated along a row from its first byte (patterns of one, two
// or four bytes, which a row's black span always starts in step with).
std::uint32_t BlackWord(ScaleMode mode, int p) {
    switch (mode) {
        case ScaleMode::Nv12:
        case ScaleMode::I420: return p == 0 ? 0x10101010u : 0x80808080u;
        case ScaleMode::Yuy2: return 0x80108010u;  // (16, 128) for every pixel
        case ScaleMode::Rgb24: return 0;
        case ScaleMode::Rgb32: return 0xFF000000u;  // (0, 0, 0, 255)
    }
    return 0;
}

// `count` bytes of the repeated word at out.
void FillBytes(Byte* out, std::size_t count, std::uint32_t word) {
    if (count == 0) return;
    // Taking the bytes by shifts, lowest first, makes the pattern independent of byte order:
    // 0x80108010 is written as 0x10, 0x80, 0x10, 0x80.
    const Byte bytes[4] = {Byte(word), Byte(word >> 8), Byte(word >> 16), Byte(word >> 24)};
    // The product repeats the first byte four times, so equality means a uniform pattern. Planar
    // and RGB24 black take this path; YUY2 and RGB32 black go on to the pieces.
    if (word == bytes[0] * 0x01010101u) {
        std::memset(out, bytes[0], count);
        return;
    }
    // The piece length must be a multiple of 4, or the pattern would slip at each join. A span of
    // 600 bytes is copied as 256, 256 and 88.
    constexpr std::size_t kPiece = 256;
    Byte piece[kPiece];
    for (std::size_t k = 0; k < kPiece; ++k) piece[k] = bytes[k % 4];
    for (std::size_t done = 0; done < count; done += kPiece) std::memcpy(out + done, piece, std::min(kPiece, count - done));
}

// Paints every pixel of the whole target outside rectangle r black.
void PaintAround(const TargetView& whole, const ScaleRect& r) {
    for (int p = 0; p < ScalePlaneCount(whole.mode); ++p) {
        const PlaneOut& plane = whole.planes[p];
        const std::uint32_t black = BlackWord(whole.mode, p);
        const std::size_t rowBytes = ScalePlaneRowBytes(whole.mode, p, whole.width);
        const std::size_t left = PlaneBytesAt(whole.mode, p, r.x);
        // For RGB24 with a target 8 wide and a rectangle at x = 2 of width 4, left is 6, right is
        // 18 and the row is 24 bytes, so 6 bytes are blackened on both sides. The rectangle must
        // lie inside the target, otherwise rowBytes - right would wrap.
        const std::size_t right = PlaneBytesAt(whole.mode, p, r.x + r.width);
        const std::int32_t top = PlaneRowAt(whole.mode, p, r.y);
        const std::int32_t bottom = PlaneRowAt(whole.mode, p, r.y + r.height);
        const std::int32_t rows = ScalePlaneRows(whole.mode, p, whole.height);
        for (std::int32_t i = 0; i < rows; ++i) {
            Byte* row = plane.Row(i);
            // Rows above or below the picture are black throughout. For the others, a rectangle of
            // full width gives two empty spans, which FillBytes ignores.
            if (i < top || i >= bottom) {
                FillBytes(row, rowBytes, black);
            } else {
                FillBytes(row, left, black);
                FillBytes(row + right, rowBytes - right, black);
            }
        }
    }
}

// Offsets and cut sides of the NV12 source line up with its chroma pairs and rows.
constexpr ScaleGrain kSourceGrain{2, 2};

// The rectangle's offset must not split a chroma sample. YUY2 shares chroma between two columns
// but has its own in every row, hence 2 x 1.
ScaleGrain TargetGrain(ScaleMode mode) {
    switch (mode) {
        case ScaleMode::Nv12:
        case ScaleMode::I420: return {2, 2};
        case ScaleMode::Yuy2: return {2, 1};
        case ScaleMode::Rgb24:
        case ScaleMode::Rgb32: return {1, 1};
    }
    return {1, 1};
}

// Smooth scaling, unless the picture shrinks more than the box filter's widest on an axis.
bool FiltersSmoothly(ScaleFilter filter, const SourceView& from, const TargetView& to) {
    // The 64-bit type keeps the product from overflowing for wide targets. With the limit of 32, a
    // source 1920 wide is still filtered down to 60 columns, but at 59 the product is 1888 and
    // nearest-neighbour sampling takes over. The sizes compared are those of the cropped
    // rectangles.
    constexpr std::int64_t most = ScaleFilterTaps::kMaxBoxRatio;
    return filter == ScaleFilter::Smooth && from.width <= most * to.width && from.height <= most * to.height;
}

}  // namespace

ScaleRects ScaleRectangles(const ScaleSpec& spec) {
    return AspectRects(spec.options.aspect, spec.Source(), spec.Target(), kSourceGrain, TargetGrain(spec.mode));
}

// Sides are below 2^31, so even the largest case, w * 4 * h, stays below 2^64 and the limit can be
// tested after the multiplication. Odd sides drop their unpaired chroma: NV12 at 5 x 3 takes 15 +
// 1 * 2 * 2 = 19 bytes.
std::size_t ScaleTargetBytes(ScaleMode mode, std::int32_t width, std::int32_t height) {
    if (width <= 0 || height <= 0) return 0;
    const std::uint64_t w = std::uint64_t(width);
    const std::uint64_t h = std::uint64_t(height);
    std::uint64_t bytes = 0;
    switch (mode) {
        case ScaleMode::Nv12: bytes = w * h + (h / 2) * (w / 2) * 2; break;
        case ScaleMode::I420: bytes = w * h + 2 * (w / 2) * (h / 2); break;
        case ScaleMode::Yuy2: bytes = w * h * 2; break;
        // Rows are rounded up to 4 bytes: a width of 5 needs 15 bytes and occupies 16.
        case ScaleMode::Rgb24: bytes = ((w * 3 + 3) & ~std::uint64_t(3)) * h; break;
        case ScaleMode::Rgb32: bytes = w * 4 * h; break;
        // An enum with a fixed underlying type can hold values outside its list, and those count
        // as no picture.
        default: return 0;
    }
    return bytes <= kMaxAddressable ? std::size_t(bytes) : 0;
}

std::size_t ScaleTargetBytes(const ScaleSpec& spec) {
    return ScaleTargetBytes(spec.mode, spec.targetWidth, spec.targetHeight);
}

std::size_t ScaleSourceBytes(std::int32_t width, std::int32_t height) {
    if (width <= 0 || height <= 0) return 0;
    // Unlike an NV12 target, the source is sized without truncating its sides first: 5 x 3 gives
    // 22 bytes here against 19 there.
    const std::uint64_t bytes = std::uint64_t(width) * std::uint64_t(height) * 3 / 2;
    return bytes <= kMaxAddressable ? std::size_t(bytes) : 0;
}

int ScalePlaneCount(ScaleMode mode) {
    switch (mode) {
        case ScaleMode::Nv12: return 2;
        case ScaleMode::I420: return 3;
        case ScaleMode::Yuy2:
        case ScaleMode::Rgb24:
        case ScaleMode::Rgb32: return 1;
    }
    // Zero planes for an unknown mode makes the row size and row count functions return 0 as well.
    return 0;
}

// These are the picture's own bytes, without RGB24's padding, so a caller with a wider stride
// keeps whatever lies between rows.
std::size_t ScalePlaneRowBytes(ScaleMode mode, int plane, std::int32_t width) {
    if (width <= 0 || plane < 0 || plane >= ScalePlaneCount(mode)) return 0;
    const std::size_t w = std::size_t(width);
    switch (mode) {
        case ScaleMode::Nv12: return plane == 0 ? w : (w / 2) * 2;
        case ScaleMode::I420: return plane == 0 ? w : w / 2;
        case ScaleMode::Yuy2: return w * 2;
        case ScaleMode::Rgb24: return w * 3;
        case ScaleMode::Rgb32: return w * 4;
    }
    return 0;
}

std::int32_t ScalePlaneRows(ScaleMode mode, int plane, std::int32_t height) {
    if (height <= 0 || plane < 0 || plane >= ScalePlaneCount(mode)) return 0;
    const bool subsampled = (mode == ScaleMode::Nv12 || mode == ScaleMode::I420) && plane > 0;
    return subsampled ? height / 2 : height;
}

namespace {

// Where plane p of a packed picture starts, as an offset from the picture's first byte, and its
// stride: the layout of ScaleTargetBytes (RGB bottom row first). False for a size that is no
// picture or an unknown mode.
struct PackedPlane {
    std::size_t offset = 0;
    std::ptrdiff_t stride = 0;
};

bool PackedPlanes(ScaleMode mode, std::int32_t width, std::int32_t height, PackedPlane (&planes)[3]) {
    // Passing this test guarantees both sides are at least 1, so h - 1 below cannot wrap, and that
    // the offsets fit ptrdiff_t.
    if (ScaleTargetBytes(mode, width, height) == 0) return false;
    const std::size_t w = std::size_t(width), h = std::size_t(height);
    const std::size_t n = w * h;
    switch (mode) {
        case ScaleMode::Nv12:
            planes[0] = {0, std::ptrdiff_t(w)};
            planes[1] = {n, std::ptrdiff_t((w / 2) * 2)};
            return true;
        case ScaleMode::I420:
            planes[0] = {0, std::ptrdiff_t(w)};
            planes[1] = {n, std::ptrdiff_t(w / 2)};
            // At 6 x 4, U starts at 24 and V at 24 + 3 * 2 = 30, and the picture ends at 36.
            planes[2] = {n + (w / 2) * (h / 2), std::ptrdiff_t(w / 2)};
            return true;
        case ScaleMode::Yuy2:
            planes[0] = {0, std::ptrdiff_t(w * 2)};
            return true;
        case ScaleMode::Rgb24:
        case ScaleMode::Rgb32: {
            const std::size_t row = RgbRowBytes(BytesPerRgbPixel(mode), width);
            // The top row is last in memory. RGB24 at 5 x 3 has rows of 16 bytes, so the plane
            // starts at offset 32 and steps by -16 down to 0.
            planes[0] = {row * (h - 1), -std::ptrdiff_t(row)};
            return true;
        }
    }
    return false;
}

}  // namespace

ScaleTarget ScaleTarget::Packed(ScaleMode mode, std::int32_t width, std::int32_t height, std::uint8_t* destination) {
    ScaleTarget target;
    PackedPlane planes[3];
    // On refusal the planes stay null, which the ScaleFrame overload taking planes rejects in
    // turn.
    if (!destination || !PackedPlanes(mode, width, height, planes)) return target;
    for (int p = 0; p < ScalePlaneCount(mode); ++p) target.planes[p] = {destination + planes[p].offset, planes[p].stride};
    return target;
}

ScalePicture ScalePicture::Packed(ScaleMode mode, std::int32_t width, std::int32_t height, const std::uint8_t* picture) {
    ScalePicture read;
    PackedPlane planes[3];
    if (!picture || !PackedPlanes(mode, width, height, planes)) return read;
    for (int p = 0; p < ScalePlaneCount(mode); ++p) read.planes[p] = {picture + planes[p].offset, planes[p].stride};
    return read;
}

ScalePicture ScalePicture::Of(const ScaleTarget& target) {
    ScalePicture read;
    // The mode is not known here, so the three planes are copied whether or not the layout uses
    // them.
    for (int p = 0; p < 3; ++p) read.planes[p] = {target.planes[p].data, target.planes[p].stride};
    return read;
}

ScaleTarget ScaleTarget::Surface(ScaleMode mode, std::int32_t height, std::uint8_t* buffer, std::ptrdiff_t pitch) {
    ScaleTarget target;
    // Dividing instead of multiplying keeps the test itself from overflowing; once it passes,
    // pitch * h fits. The width is not a parameter, so whether the pitch covers a row is checked
    // later, in ScaleFrame.
    if (height <= 0 || pitch <= 0 || !buffer || pitch > PTRDIFF_MAX / (std::ptrdiff_t(height) + 1)) return target;
    const std::ptrdiff_t h = height;
    switch (mode) {
        case ScaleMode::Nv12:
            target.planes[0] = {buffer, pitch};
            target.planes[1] = {buffer + pitch * h, pitch};
            break;
        case ScaleMode::I420:
            target.planes[0] = {buffer, pitch};
            target.planes[1] = {buffer + pitch * h, pitch / 2};
            // With a pitch of 640 and a height of 480, U starts at 307200 and V at 307200 + 320 *
            // 240 = 384000.
            target.planes[2] = {buffer + pitch * h + (pitch / 2) * (h / 2), pitch / 2};
            break;
        case ScaleMode::Yuy2:
            target.planes[0] = {buffer, pitch};
            break;
        case ScaleMode::Rgb24:
        case ScaleMode::Rgb32:
            target.planes[0] = {buffer + pitch * (h - 1), -pitch};
            break;
    }
    return target;
}

bool ScaleFrame(const ScaleSpec& spec, const ScaleTarget& target, const std::uint8_t* source) {
    if (!source || ScaleTargetBytes(spec) == 0 || ScaleSourceBytes(spec.sourceWidth, spec.sourceHeight) == 0) {
        return false;
    }
    TargetView view;
    view.mode = spec.mode;
    view.width = spec.targetWidth;
    view.height = spec.targetHeight;
    view.mirror = spec.options.mirror;
    for (int p = 0; p < ScalePlaneCount(spec.mode); ++p) {
        const ScaleTargetPlane& plane = target.planes[p];
        // Every plane is checked before any pixel is written, so a bad chroma plane cannot leave a
        // picture with only its luma done.
        if (!ScaleViews::PlaneWalkable(plane.data, plane.stride, ScalePlaneRowBytes(spec.mode, p, spec.targetWidth),
                                       ScalePlaneRows(spec.mode, p, spec.targetHeight))) {
            return false;
        }
        view.planes[p] = PlaneOut{plane.data, plane.stride};
    }
    // The rectangles have meaning only for sizes that passed the checks at the top.
    const ScaleRects rects = ScaleRectangles(spec);
    const SourceView from = SourceView::Whole(source, spec.sourceWidth, spec.sourceHeight).Crop(rects.source);
    const TargetView to = SubTarget(view, rects.target);
    if (FiltersSmoothly(spec.options.filter, from, to)) {
        ScaleSmooth::Scale(ScaleRows::Kernels(), from, to);
    } else {
        ScaleNearest::Scale(ScaleRows::Kernels(), from, to);
    }
    // Comparing sizes is enough: a rectangle inside the target with the target's full size leaves
    // nothing uncovered. The borders and the picture do not overlap, so painting second spoils no
    // pixel.
    if (rects.target.width != view.width || rects.target.height != view.height) PaintAround(view, rects.target);
    return true;
}

void ScaleFrame(const ScaleSpec& spec, std::uint8_t* destination, const std::uint8_t* source) {
    if (!destination) return;
    const ScaleTarget target = ScaleTarget::Packed(spec.mode, spec.targetWidth, spec.targetHeight, destination);
    // A refused request must write nothing, so the padding is touched only after success. The
    // other layouts have no row padding.
    if (!ScaleFrame(spec, target, source) || !IsRgb(spec.mode)) return;
    // A packed bitmap's rows end in zero padding to a multiple of 4 bytes.
    const std::size_t pixels = ScalePlaneRowBytes(spec.mode, 0, spec.targetWidth);
    // RGB24 at a width of 5 has 16 - 15 = 1 padding byte per row; RGB32 rows are already multiples
    // of 4 and have none.
    const std::size_t padding = RgbRowBytes(BytesPerRgbPixel(spec.mode), spec.targetWidth) - pixels;
    if (padding == 0) return;
    const PlaneOut plane{target.planes[0].data, target.planes[0].stride};
    for (std::int32_t i = 0; i < spec.targetHeight; ++i) std::memset(plane.Row(i) + pixels, 0, padding);
}
