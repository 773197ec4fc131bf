#include "bench/scaler_baselines.h"

#include <libyuv/convert.h>
#include <libyuv/convert_argb.h>
#include <libyuv/convert_from.h>
#include <libyuv/planar_functions.h>
#include <libyuv/scale_uv.h>

#include <random>

#include "kernels/nv12_to_rgb.h"

namespace ScalerBench {
namespace {

using namespace libyuv;

const char* FilterName(FilterMode filter) {
    switch (filter) {
        case kFilterNone: return "kFilterNone";
        case kFilterLinear: return "kFilterLinear";
        case kFilterBilinear: return "kFilterBilinear";
        case kFilterBox: return "kFilterBox";
    }
    return "?";
}

// An NV12 picture's planes: luma and interleaved chroma, each with its stride.
struct Nv12 {
    const std::uint8_t* y;
    int yStride;
    const std::uint8_t* uv;
    int uvStride;
};

struct Nv12Out {
    std::uint8_t* y;
    int yStride;
    std::uint8_t* uv;
    int uvStride;

    operator Nv12() const { return {y, yStride, uv, uvStride}; }
};

Nv12 Source(const Case& c, const Frames& f) {
    const std::uint8_t* s = f.source.data();
    return {s, c.sw, s + c.sw * c.sh, c.sw};
}

Nv12Out PackedAt(std::uint8_t* at, int w, int h) { return {at, w, at + w * h, w}; }

// The filter libyuv scales a case's picture with: the one it is timed against where ours is
// smooth, none where ours samples the nearest pixel.
FilterMode FilterOf(const Case& c) { return c.options.filter == ScaleFilter::Smooth ? c.against : kFilterNone; }

void ScaleNv12(const Nv12& from, int sw, int sh, const Nv12Out& to, int dw, int dh, FilterMode filter) {
    NV12Scale(from.y, from.yStride, from.uv, from.uvStride, sw, sh, to.y, to.yStride, to.uv, to.uvStride, dw, dh, filter);
}

// The NV12 picture at the case's target size: the source itself at equal sizes, else scaled into
// the scratch memory.
Nv12 Scaled(const Case& c, Frames& f) {
    if (c.EqualSize()) return Source(c, f);
    const Nv12Out to = PackedAt(f.scratch.data(), c.dw, c.dh);
    ScaleNv12(Source(c, f), c.sw, c.sh, to, c.dw, c.dh, FilterOf(c));
    return to;
}

// libyuv's NV12 to RGB24 / ARGB (BT.601 limited range, its own rounding) of a w x h picture into
// the bitmap's rectangle at (x, y), bottom row first through a negative stride as the camera
// writes its bitmaps.
void ConvertRgb(const Case& c, const Nv12& p, int w, int h, std::uint8_t* bitmap, int x = 0, int y = 0) {
    const int bytes = c.mode == ScaleMode::Rgb24 ? 3 : 4;
    const int stride = int(RgbRowBytes(bytes, c.dw));
    std::uint8_t* top = bitmap + std::size_t(stride) * std::size_t(c.dh - 1 - y) + std::size_t(x * bytes);
    if (bytes == 3) {
        NV12ToRGB24(p.y, p.yStride, p.uv, p.uvStride, top, -stride, w, h);
    } else {
        NV12ToARGB(p.y, p.yStride, p.uv, p.uvStride, top, -stride, w, h);
    }
}

// An NV12 picture into the case's layout at the target: I420 and YUY2 through their chroma split
// into the second scratch memory (this libyuv has no NV12ToYUY2).
void Convert(const Case& c, const Nv12& p, Frames& f) {
    const int n = c.dw * c.dh, w = c.dw, h = c.dh;
    std::uint8_t* d = f.target.data();
    switch (c.mode) {
        case ScaleMode::Nv12:
            CopyPlane(p.y, p.yStride, d, w, w, h);
            CopyPlane(p.uv, p.uvStride, d + n, w, w, h / 2);
            return;
        case ScaleMode::I420:
            NV12ToI420(p.y, p.yStride, p.uv, p.uvStride, d, w, d + n, w / 2, d + n + n / 4, w / 2, w, h);
            return;
        case ScaleMode::Yuy2: {
            std::uint8_t* u = f.scratch2.data();
            std::uint8_t* v = u + n / 4;
            SplitUVPlane(p.uv, p.uvStride, u, w / 2, v, w / 2, w / 2, h / 2);
            I420ToYUY2(p.y, p.yStride, u, w / 2, v, w / 2, d, w * 2, w, h);
            return;
        }
        case ScaleMode::Rgb24:
        case ScaleMode::Rgb32:
            ConvertRgb(c, p, w, h, d);
            return;
    }
}

// The plain and the smooth jobs: scaled (with the case's filter) and converted.
LibyuvJob ScaledJob(const Case& c) {
    const std::string filter = FilterName(FilterOf(c));
    switch (c.mode) {
        case ScaleMode::Nv12:
            return {"NV12Scale(" + filter + ")", [](const Case& c, Frames& f) {
                        ScaleNv12(Source(c, f), c.sw, c.sh, PackedAt(f.target.data(), c.dw, c.dh), c.dw, c.dh,
                                  FilterOf(c));
                    }};
        case ScaleMode::I420:
            if (c.EqualSize()) return {"NV12ToI420", [](const Case& c, Frames& f) { Convert(c, Source(c, f), f); }};
            return {"ScalePlane+UVScale(" + filter + ")+SplitUVPlane", [](const Case& c, Frames& f) {
                        const Nv12 s = Source(c, f);
                        std::uint8_t* d = f.target.data();
                        const int n = c.dw * c.dh;
                        ScalePlane(s.y, s.yStride, c.sw, c.sh, d, c.dw, c.dw, c.dh, FilterOf(c));
                        UVScale(s.uv, s.uvStride, c.sw / 2, c.sh / 2, f.scratch.data(), c.dw, c.dw / 2, c.dh / 2,
                                FilterOf(c));
                        SplitUVPlane(f.scratch.data(), c.dw, d + n, c.dw / 2, d + n + n / 4, c.dw / 2, c.dw / 2,
                                     c.dh / 2);
                    }};
        case ScaleMode::Yuy2:
            return {std::string(c.EqualSize() ? "" : "NV12Scale(" + filter + ")+") + "SplitUVPlane+I420ToYUY2",
                    [](const Case& c, Frames& f) { Convert(c, Scaled(c, f), f); }};
        case ScaleMode::Rgb24:
        case ScaleMode::Rgb32: {
            const std::string convert = c.mode == ScaleMode::Rgb24 ? "NV12ToRGB24" : "NV12ToARGB";
            return {std::string(c.EqualSize() ? "" : "NV12Scale(" + filter + ")+") + convert,
                    [](const Case& c, Frames& f) { Convert(c, Scaled(c, f), f); }};
        }
    }
    return {"", nullptr};
}

// Mirrored: libyuv's mirror of the picture at the target size, then converted; ARGB mirrored after
// its conversion, as libyuv mirrors bitmaps.
LibyuvJob MirrorJob(const Case& c) {
    const std::string scale = c.EqualSize() ? "" : "NV12Scale(kFilterNone)+";
    if (c.mode == ScaleMode::Rgb32) {
        return {scale + "NV12ToARGB+ARGBMirror", [](const Case& c, Frames& f) {
                    const Nv12 p = Scaled(c, f);
                    std::uint8_t* argb = f.scratch2.data();
                    NV12ToARGB(p.y, p.yStride, p.uv, p.uvStride, argb, c.dw * 4, c.dw, c.dh);
                    const int stride = c.dw * 4;
                    ARGBMirror(argb, stride, f.target.data() + std::size_t(stride) * std::size_t(c.dh - 1), -stride,
                               c.dw, c.dh);
                }};
    }
    const char* convert = c.mode == ScaleMode::Nv12 ? "" : c.mode == ScaleMode::I420 ? "+NV12ToI420" : "+SplitUVPlane+I420ToYUY2";
    return {scale + "NV12Mirror" + convert, [](const Case& c, Frames& f) {
                const Nv12 p = Scaled(c, f);
                // Into the target where it is NV12, else into the other half of the scratch memory.
                std::uint8_t* at = c.mode == ScaleMode::Nv12 ? f.target.data() : f.scratch.data() + f.scratch.size() / 2;
                const Nv12Out mirrored = PackedAt(at, c.dw, c.dh);
                NV12Mirror(p.y, p.yStride, p.uv, p.uvStride, mirrored.y, mirrored.yStride, mirrored.uv, mirrored.uvStride,
                           c.dw, c.dh);
                if (c.mode != ScaleMode::Nv12) Convert(c, mirrored, f);
            }};
}

// Black around rectangle r of a w x h plane: the rows above and below, the columns left and right.
void PaintAround(std::uint8_t* plane, int stride, int w, int h, const ScaleRect& r, std::uint32_t value) {
    SetPlane(plane, stride, w, r.y, value);
    SetPlane(plane + std::ptrdiff_t(r.y + r.height) * stride, stride, w, h - r.y - r.height, value);
    SetPlane(plane + std::ptrdiff_t(r.y) * stride, stride, r.x, r.height, value);
    SetPlane(plane + std::ptrdiff_t(r.y) * stride + r.x + r.width, stride, w - r.x - r.width, r.height, value);
}

// Fitted: scaled into the target's rectangle (NV12 straight into its planes, RGB32 converted into
// it) and the bars painted; filled: scaled from the source's rectangle.
LibyuvJob AspectJob(const Case& c) {
    const std::string filter = FilterName(FilterOf(c));
    if (c.options.aspect == ScaleAspect::Fill) {
        return {"NV12Scale(" + filter + ") from the centre", [](const Case& c, Frames& f) {
                    const ScaleRect r = ScaleRectangles(c.Spec()).source;
                    const Nv12 s = Source(c, f);
                    const Nv12 centre{s.y + r.y * s.yStride + r.x, s.yStride, s.uv + r.y / 2 * s.uvStride + r.x, s.uvStride};
                    ScaleNv12(centre, r.width, r.height, PackedAt(f.target.data(), c.dw, c.dh), c.dw, c.dh, FilterOf(c));
                }};
    }
    if (c.mode == ScaleMode::Rgb32) {
        return {"NV12Scale(" + filter + ")+NV12ToARGB into the middle+ARGBRect", [](const Case& c, Frames& f) {
                    const ScaleRect r = ScaleRectangles(c.Spec()).target;
                    const Nv12Out scaled = PackedAt(f.scratch.data(), r.width, r.height);
                    ScaleNv12(Source(c, f), c.sw, c.sh, scaled, r.width, r.height, FilterOf(c));
                    ConvertRgb(c, scaled, r.width, r.height, f.target.data(), r.x, r.y);
                    const int stride = c.dw * 4;
                    std::uint8_t* top = f.target.data() + std::size_t(stride) * std::size_t(c.dh - 1);
                    const std::uint32_t black = 0xFF000000u;
                    ARGBRect(top, -stride, 0, 0, c.dw, r.y, black);
                    ARGBRect(top, -stride, 0, r.y + r.height, c.dw, c.dh - r.y - r.height, black);
                    ARGBRect(top, -stride, 0, r.y, r.x, r.height, black);
                    ARGBRect(top, -stride, r.x + r.width, r.y, c.dw - r.x - r.width, r.height, black);
                }};
    }
    return {"NV12Scale(" + filter + ") into the middle+SetPlane", [](const Case& c, Frames& f) {
                const ScaleRect r = ScaleRectangles(c.Spec()).target;
                const Nv12Out whole = PackedAt(f.target.data(), c.dw, c.dh);
                const Nv12Out middle{whole.y + r.y * c.dw + r.x, c.dw, whole.uv + r.y / 2 * c.dw + r.x, c.dw};
                ScaleNv12(Source(c, f), c.sw, c.sh, middle, r.width, r.height, FilterOf(c));
                PaintAround(whole.y, c.dw, c.dw, c.dh, r, 16);
                PaintAround(whole.uv, c.dw, c.dw, c.dh / 2, {r.x, r.y / 2, r.width, r.height / 2}, 128);
            }};
}

}  // namespace

std::string Case::Name() const {
    static const char* const modes[] = {"NV12", "I420", "YUY2", "RGB24", "RGB32"};
    std::string name = std::to_string(sw) + "x" + std::to_string(sh) + "->" + modes[int(mode)] + "/" +
                       std::to_string(dw) + "x" + std::to_string(dh);
    if (options.aspect == ScaleAspect::Fit) name += " fit";
    if (options.aspect == ScaleAspect::Fill) name += " fill";
    if (options.mirror) name += " mirror";
    if (options.filter == ScaleFilter::Smooth) name += against == kFilterBox ? " smooth~box" : " smooth~bilinear";
    return name;
}

Frames::Frames(const Case& c)
    : source(ScaleSourceBytes(c.sw, c.sh)),
      target(ScaleTargetBytes(c.mode, c.dw, c.dh)),
      copySource(target.size()),
      scratch(std::size_t(c.dw) * std::size_t(c.dh) * 4),
      scratch2(std::size_t(c.dw) * std::size_t(c.dh) * 4) {
    std::mt19937 rng(42);
    for (auto& b : source) b = std::uint8_t(rng());
    for (auto& b : copySource) b = std::uint8_t(rng());
}

LibyuvJob LibyuvFor(const Case& c) {
    if (c.options.aspect != ScaleAspect::Stretch) return AspectJob(c);
    if (c.options.mirror) return MirrorJob(c);
    return ScaledJob(c);
}

}  // namespace ScalerBench
