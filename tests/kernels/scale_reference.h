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

// A picture before it is laid out: its luma samples and the (U, V) pairs of the layout's chroma
// grid, row after row. NV12 and I420 have (w / 2) x (h / 2) pairs; YUY2 and RGB one pair for each
// two pixels of a row and each two rows, ((w + 1) / 2) x ((h + 1) / 2), so that pixel (i, j) takes
// pair (i / 2, j / 2).
struct Planes {
    std::int64_t w = 0, h = 0;
    Bytes luma;
    std::int64_t cw = 0, ch = 0;
    Bytes chroma;  // cw pairs a row

    std::uint8_t& Y(std::int64_t i, std::int64_t j) { return luma[std::size_t(i * w + j)]; }
    std::uint8_t& C(std::int64_t k, std::int64_t p, int t) { return chroma[std::size_t((k * cw + p) * 2 + t)]; }
};

inline bool PairsEveryTwoPixels(ScaleMode mode) { return mode != ScaleMode::Nv12 && mode != ScaleMode::I420; }

inline Planes EmptyPlanes(ScaleMode mode, std::int64_t w, std::int64_t h) {
    Planes planes;
    planes.w = w;
    planes.h = h;
    planes.cw = PairsEveryTwoPixels(mode) ? (w + 1) / 2 : w / 2;
    planes.ch = PairsEveryTwoPixels(mode) ? (h + 1) / 2 : h / 2;
    planes.luma.assign(std::size_t(w * h), 0);
    planes.chroma.assign(std::size_t(planes.cw * planes.ch * 2), 0);
    return planes;
}

// An NV12 source: its samples, and its pairs with rows and pairs past the last clamped to it (a
// source narrower or shorter than 2 has none and reads as 128).
struct Source {
    const std::uint8_t* nv12;
    std::int64_t w, h;

    std::uint8_t Y(std::int64_t row, std::int64_t col) const { return nv12[std::size_t(row * w + col)]; }
    std::uint8_t C(std::int64_t row, std::int64_t pair, int t) const {
        if (w / 2 == 0 || h / 2 == 0) return 128;
        row = std::min(row, h / 2 - 1);
        pair = std::min(pair, w / 2 - 1);
        return nv12[std::size_t(w * h + row * w + 2 * pair + t)];
    }
};

// The nearest-neighbour rules, with a division per sample: luma (i * sh) / dh, (j * sw) / dw;
// NV12, I420 and RGB chroma rows and pairs by the same ratios over the chroma grid; YUY2 chroma
// ((i / 2) * (sh / 2)) / (dh / 2) and ((j / 2) * (sw / 2)) / (dw / 2), a divisor of 0 picking 0.
inline Planes NearestPlanes(ScaleMode mode, const Source& s, std::int64_t dw, std::int64_t dh) {
    Planes out = EmptyPlanes(mode, dw, dh);
    for (std::int64_t i = 0; i < dh; ++i) {
        for (std::int64_t j = 0; j < dw; ++j) out.Y(i, j) = s.Y((i * s.h) / dh, (j * s.w) / dw);
    }
    for (std::int64_t k = 0; k < out.ch; ++k) {
        for (std::int64_t p = 0; p < out.cw; ++p) {
            std::int64_t row = (k * s.h) / dh, pair = (p * s.w) / dw;
            if (mode == ScaleMode::Yuy2) {
                row = dh / 2 ? (k * (s.h / 2)) / (dh / 2) : 0;
                pair = dw / 2 ? (p * (s.w / 2)) / (dw / 2) : 0;
            }
            for (int t = 0; t < 2; ++t) out.C(k, p, t) = s.C(row, pair, t);
        }
    }
    return out;
}

// One sample's share of a smooth target sample, in 128ths.
struct Tap {
    std::int64_t sample;
    std::int64_t weight;
};

// The smooth filter's taps for target sample k along an axis of source size s and target size d
// (luma sizes) over a plane of `samples` samples, by the rules of kernels/frame_scaler.h: 1:1 the
// sample itself, enlarging bilinear at the centre, reducing a box whose weights are the steps of
// the running share rounded to 128ths. The samples around the box, two more on either side, are
// each tried against it, so that the scaler's own bookkeeping of first and last taps is not taken
// on trust. Sizes below 2^20.
inline std::vector<Tap> SmoothTaps(std::int64_t s, std::int64_t d, std::int64_t samples, std::int64_t k) {
    if (s == d) return {{std::min(k, samples - 1), 128}};
    if (s < d) {
        const std::int64_t centre = (2 * k + 1) * s - d;  // in units of 1 / (2d) samples
        const std::int64_t at = centre <= 0 ? 0 : centre * 128 / (2 * d);
        if (at / 128 >= samples - 1) return {{samples - 1, 128}};
        if (at % 128 == 0) return {{at / 128, 128}};
        return {{at / 128, 128 - at % 128}, {at / 128 + 1, at % 128}};
    }
    const std::int64_t from = k * s, to = std::min((k + 1) * s, samples * d);  // in units of 1 / d
    if (from >= to) return {{samples - 1, 128}};
    std::vector<Tap> taps;
    std::int64_t covered = 0, before = 0;
    for (std::int64_t m = std::max<std::int64_t>(0, from / d - 2); m < std::min(samples, to / d + 2); ++m) {
        const std::int64_t share = std::min(to, (m + 1) * d) - std::max(from, m * d);
        if (share <= 0) continue;
        covered += share;
        const std::int64_t upTo = (256 * covered + (to - from)) / (2 * (to - from));
        taps.push_back({m, upTo - before});
        before = upTo;
    }
    return taps;
}

// A plane of samples, w x h, row after row.
struct Grid {
    std::int64_t w = 0, h = 0;
    std::vector<int> at;
    int& operator()(std::int64_t i, std::int64_t j) { return at[std::size_t(i * w + j)]; }
};

inline Grid NewGrid(std::int64_t w, std::int64_t h) { return Grid{w, h, std::vector<int>(std::size_t(w * h), 0)}; }

// One pass along rows (across) or columns (down) to `count` samples, rounding (sum + 64) >> 7.
inline Grid SmoothPass(Grid in, bool across, std::int64_t s, std::int64_t d, std::int64_t count) {
    Grid out = across ? NewGrid(count, in.h) : NewGrid(in.w, count);
    std::vector<std::vector<Tap>> taps;
    for (std::int64_t k = 0; k < count; ++k) taps.push_back(SmoothTaps(s, d, across ? in.w : in.h, k));
    for (std::int64_t i = 0; i < out.h; ++i) {
        for (std::int64_t j = 0; j < out.w; ++j) {
            std::int64_t sum = 0;
            for (const Tap& tap : taps[std::size_t(across ? j : i)]) {
                sum += tap.weight * (across ? in(i, tap.sample) : in(tap.sample, j));
            }
            out(i, j) = int((sum + 64) >> 7);
        }
    }
    return out;
}

// A plane filtered to w x h: across and then down where the picture grows taller, else down and
// then across.
inline Grid SmoothPlane(const Grid& in, std::int64_t sw, std::int64_t sh, std::int64_t dw, std::int64_t dh,
                        std::int64_t w, std::int64_t h) {
    if (dh > sh) return SmoothPass(SmoothPass(in, true, sw, dw, w), false, sh, dh, h);
    return SmoothPass(SmoothPass(in, false, sh, dh, h), true, sw, dw, w);
}

// The smooth filter's planes of a source at dw x dh, in the layout's chroma grid.
inline Planes SmoothPlanes(ScaleMode mode, const Source& s, std::int64_t dw, std::int64_t dh) {
    Planes out = EmptyPlanes(mode, dw, dh);
    Grid luma = NewGrid(s.w, s.h);
    for (std::int64_t i = 0; i < s.h; ++i) {
        for (std::int64_t j = 0; j < s.w; ++j) luma(i, j) = s.Y(i, j);
    }
    const Grid y = SmoothPlane(luma, s.w, s.h, dw, dh, dw, dh);
    std::copy(y.at.begin(), y.at.end(), out.luma.begin());
    const bool chroma = s.w / 2 > 0 && s.h / 2 > 0;  // else a single neutral pair
    for (int t = 0; t < 2; ++t) {
        Grid c = chroma ? NewGrid(s.w / 2, s.h / 2) : NewGrid(1, 1);
        for (std::int64_t i = 0; i < c.h; ++i) {
            for (std::int64_t j = 0; j < c.w; ++j) c(i, j) = s.C(i, j, t);
        }
        Grid filtered = SmoothPlane(c, s.w, s.h, dw, dh, out.cw, out.ch);
        for (std::int64_t k = 0; k < out.ch; ++k) {
            for (std::int64_t p = 0; p < out.cw; ++p) out.C(k, p, t) = std::uint8_t(filtered(k, p));
        }
    }
    return out;
}

// Every row in reverse order: luma samples, and chroma pairs over the layout's chroma grid.
inline void Mirror(Planes& planes) {
    for (std::int64_t i = 0; i < planes.h; ++i) {
        std::reverse(planes.luma.begin() + i * planes.w, planes.luma.begin() + (i + 1) * planes.w);
    }
    for (std::int64_t k = 0; k < planes.ch; ++k) {
        for (std::int64_t p = 0; p < planes.cw / 2; ++p) {
            for (int t = 0; t < 2; ++t) std::swap(planes.C(k, p, t), planes.C(k, planes.cw - 1 - p, t));
        }
    }
}

// Where plane p of a packed target of w x h starts and how far apart its rows are (RGB: its top
// row, the last in memory).
struct PackedPlane {
    std::int64_t start, stride, rowBytes, rows;
};

inline PackedPlane PackedPlaneOf(ScaleMode mode, int p, std::int64_t w, std::int64_t h) {
    const std::int64_t n = w * h;
    switch (mode) {
        case ScaleMode::Nv12:
            return p == 0 ? PackedPlane{0, w, w, h} : PackedPlane{n, (w / 2) * 2, (w / 2) * 2, h / 2};
        case ScaleMode::I420:
            if (p == 0) return {0, w, w, h};
            return {n + (p - 1) * (w / 2) * (h / 2), w / 2, w / 2, h / 2};
        case ScaleMode::Yuy2:
            return {0, 2 * w, 2 * w, h};
        default: {
            const int bytes = mode == ScaleMode::Rgb24 ? 3 : 4;
            const std::int64_t stride = (w * bytes + 3) / 4 * 4;
            return {(h - 1) * stride, -stride, w * bytes, h};
        }
    }
}

// The packed target bytes of the planes. YUY2's U/V selector flips after every pixel; row 0 of
// these planes is row firstRow of the whole target, where a picture of odd width starts on V at
// odd rows. RGB converts each pixel with kernels/nv12_to_rgb.h's formula.
inline Bytes LaidOut(ScaleMode mode, Planes& planes, std::int64_t firstRow) {
    const std::int64_t w = planes.w, h = planes.h;
    Bytes out(ScaleTargetBytes(mode, std::int32_t(w), std::int32_t(h)), 0);
    const auto at = [&](int p, std::int64_t i, std::int64_t byte) -> std::uint8_t& {
        const PackedPlane plane = PackedPlaneOf(mode, p, w, h);
        return out[std::size_t(plane.start + i * plane.stride + byte)];
    };
    for (std::int64_t i = 0; i < h; ++i) {
        int t = int(((firstRow + i) * w) & 1);
        for (std::int64_t j = 0; j < w; ++j) {
            if (mode == ScaleMode::Nv12 || mode == ScaleMode::I420) {
                at(0, i, j) = planes.Y(i, j);
            } else if (mode == ScaleMode::Yuy2) {
                at(0, i, 2 * j) = planes.Y(i, j);
                at(0, i, 2 * j + 1) = planes.C(i / 2, j / 2, t);
                t ^= 1;
            } else {
                const int bytes = mode == ScaleMode::Rgb24 ? 3 : 4;
                std::uint8_t bgr[3];
                VcamTest::ReferenceBgr(planes.Y(i, j), planes.C(i / 2, j / 2, 0), planes.C(i / 2, j / 2, 1), bgr);
                for (int c = 0; c < 3; ++c) at(0, i, bytes * j + c) = bgr[c];
                if (bytes == 4) at(0, i, 4 * j + 3) = 255;
            }
        }
    }
    if (mode == ScaleMode::Nv12 || mode == ScaleMode::I420) {
        for (std::int64_t k = 0; k < planes.ch; ++k) {
            for (std::int64_t p = 0; p < planes.cw; ++p) {
                if (mode == ScaleMode::Nv12) {
                    at(1, k, 2 * p) = planes.C(k, p, 0);
                    at(1, k, 2 * p + 1) = planes.C(k, p, 1);
                } else {
                    at(1, k, p) = planes.C(k, p, 0);
                    at(2, k, p) = planes.C(k, p, 1);
                }
            }
        }
    }
    return out;
}

// The rectangle of `picture` with the aspect of `shape` that the aspect modes use, found by trying
// every length of the cut side that the grain allows (its multiples below the whole side, and the
// whole side): the one nearest the exact length (whole * shape side / shape other side), the
// longer on a tie, centred with the offset rounded down to the grain; a side no longer than its
// grain is not cut.
inline ScaleRect CentredByTrial(ScaleSize picture, ScaleSize shape, ScaleGrain grain) {
    ScaleRect r{0, 0, picture.width, picture.height};
    const std::int64_t pw = picture.width, ph = picture.height, aw = shape.width, ah = shape.height;
    const bool cutHeight = aw * ph >= ah * pw;
    const std::int64_t whole = cutHeight ? ph : pw, g = cutHeight ? grain.y : grain.x;
    if (whole <= g) return r;
    // Exact length num / den; compare |2 den L - 2 num| between candidates L.
    const std::int64_t num = cutHeight ? pw * ah : ph * aw, den = cutHeight ? aw : ah;
    const auto miss = [&](std::int64_t l) { return l * den > num ? l * den - num : num - l * den; };
    std::vector<std::int64_t> lengths;
    for (std::int64_t length = g; length < whole; length += g) lengths.push_back(length);
    lengths.push_back(whole);
    std::int64_t best = g;
    for (std::int64_t length : lengths) {
        if (miss(length) <= miss(best)) best = length;
    }
    const std::int64_t offset = ((whole - best) / 2) / g * g;
    if (cutHeight) {
        r.height = std::int32_t(best);
        r.y = std::int32_t(offset);
    } else {
        r.width = std::int32_t(best);
        r.x = std::int32_t(offset);
    }
    return r;
}

inline ScaleRects RectsByTrial(const ScaleSpec& spec) {
    ScaleRects rects{{0, 0, spec.sourceWidth, spec.sourceHeight}, {0, 0, spec.targetWidth, spec.targetHeight}};
    const bool fourTwoZero = spec.mode == ScaleMode::Nv12 || spec.mode == ScaleMode::I420;
    const ScaleGrain target{spec.mode == ScaleMode::Rgb24 || spec.mode == ScaleMode::Rgb32 ? 1 : 2, fourTwoZero ? 2 : 1};
    if (spec.options.aspect == ScaleAspect::Fit) rects.target = CentredByTrial(spec.Target(), spec.Source(), target);
    if (spec.options.aspect == ScaleAspect::Fill) rects.source = CentredByTrial(spec.Source(), spec.Target(), {2, 2});
    return rects;
}

// The NV12 source's rectangle r (r.x, r.y even) as a packed NV12 picture of its own.
inline Bytes Cropped(const Source& s, const ScaleRect& r) {
    Bytes out(ScaleSourceBytes(r.width, r.height), 0);
    for (std::int64_t i = 0; i < r.height; ++i) {
        for (std::int64_t j = 0; j < r.width; ++j) out[std::size_t(i * r.width + j)] = s.Y(r.y + i, r.x + j);
    }
    const std::int64_t chroma = std::int64_t(r.width) * r.height;
    for (std::int64_t k = 0; k < r.height / 2; ++k) {
        for (std::int64_t b = 0; b < (r.width / 2) * 2; ++b) {
            out[std::size_t(chroma + k * r.width + b)] = s.C(r.y / 2 + k, r.x / 2 + b / 2, int(b % 2));
        }
    }
    return out;
}

// The whole packed target: black, with the packed picture `inner` of rectangle r put in place.
inline Bytes Framed(ScaleMode mode, std::int64_t w, std::int64_t h, const ScaleRect& r, const Bytes& inner) {
    Planes black = EmptyPlanes(mode, w, h);
    std::fill(black.luma.begin(), black.luma.end(), std::uint8_t(16));
    std::fill(black.chroma.begin(), black.chroma.end(), std::uint8_t(128));
    Bytes out = LaidOut(mode, black, 0);
    const bool fourTwoZero = mode == ScaleMode::Nv12 || mode == ScaleMode::I420;
    for (int p = 0; p < ScalePlaneCount(mode); ++p) {
        const PackedPlane whole = PackedPlaneOf(mode, p, w, h);
        const PackedPlane part = PackedPlaneOf(mode, p, r.width, r.height);
        const std::int64_t down = p > 0 && fourTwoZero ? 2 : 1;
        const std::int64_t across = whole.rowBytes / std::max<std::int64_t>(1, p > 0 && fourTwoZero ? w / 2 : w);
        const std::int64_t x = p > 0 && fourTwoZero ? r.x / 2 : r.x;
        for (std::int64_t i = 0; i < part.rows; ++i) {
            for (std::int64_t b = 0; b < part.rowBytes; ++b) {
                out[std::size_t(whole.start + (r.y / down + i) * whole.stride + x * across + b)] =
                    inner[std::size_t(part.start + i * part.stride + b)];
            }
        }
    }
    return out;
}

// The whole target picture of a spec, packed as ScaleTargetBytes lays it out.
inline Bytes Render(const ScaleSpec& spec, const std::uint8_t* nv12) {
    const ScaleRects rects = RectsByTrial(spec);
    const Bytes crop = Cropped(Source{nv12, spec.sourceWidth, spec.sourceHeight}, rects.source);
    const Source source{crop.data(), rects.source.width, rects.source.height};
    const std::int64_t sw = rects.source.width, sh = rects.source.height;
    const std::int64_t dw = rects.target.width, dh = rects.target.height;
    const bool smooth = spec.options.filter == ScaleFilter::Smooth && sw <= 32 * dw && sh <= 32 * dh;
    Planes planes = smooth ? SmoothPlanes(spec.mode, source, dw, dh) : NearestPlanes(spec.mode, source, dw, dh);
    if (spec.options.mirror) Mirror(planes);
    const Bytes inner = LaidOut(spec.mode, planes, rects.target.y);
    if (rects.target.width == spec.targetWidth && rects.target.height == spec.targetHeight) return inner;
    return Framed(spec.mode, spec.targetWidth, spec.targetHeight, rects.target, inner);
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
