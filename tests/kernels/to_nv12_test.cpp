// The conversions into NV12: the BT.601 values of known colours, every level of row kernels this
// build and processor have against a per-pixel reference of the header's formulas (every format,
// widths around each vector step, padded and bottom-up sources, padded targets), and the
// arguments each call refuses.
#include "kernels/to_nv12.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "kernels/to_nv12_rows.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using ToNv12Rows::RowKernels;
using ToNv12Rows::RowLevel;

enum class Format { Bgra, Bgr24, I420, Nv12 };
const char* NameOf(Format f) {
    switch (f) {
        case Format::Bgra: return "BGRA";
        case Format::Bgr24: return "BGR24";
        case Format::I420: return "I420";
        case Format::Nv12: return "NV12";
    }
    return "?";
}

// One plane of a source picture, in an allocation of exactly the bytes its rows span, so that the
// sanitizer build reports any read past them. A negative stride stores the rows bottom-up.
struct Plane {
    std::int32_t rowBytes = 0, rows = 0;
    std::ptrdiff_t stride = 0;
    Bytes bytes;

    Plane(std::int32_t rowBytes_, std::int32_t rows_, std::ptrdiff_t stride_, std::mt19937& rng)
        : rowBytes(rowBytes_), rows(rows_), stride(stride_),
          bytes(std::size_t(rows_ - 1) * std::size_t(std::abs(stride_)) + std::size_t(rowBytes_)) {
        for (auto& b : bytes) b = std::uint8_t(rng());
    }
    const std::uint8_t* Top() const { return bytes.data() + (stride < 0 ? std::size_t(rows - 1) * std::size_t(-stride) : 0); }
    const std::uint8_t* RowAt(std::int32_t r) const { return Top() + std::ptrdiff_t(r) * stride; }
    SourcePlane Source() const { return {Top(), stride}; }
};

// A source picture of one format; `padding` bytes after each row, bottom-up when asked.
struct Picture {
    Format format;
    std::int32_t width, height;
    std::vector<Plane> planes;

    Picture(Format f, std::int32_t w, std::int32_t h, std::int32_t padding, bool bottomUp, std::mt19937& rng)
        : format(f), width(w), height(h) {
        const int sign = bottomUp ? -1 : 1;
        auto add = [&](std::int32_t rowBytes, std::int32_t rows) {
            planes.emplace_back(rowBytes, rows, sign * std::ptrdiff_t(rowBytes + padding), rng);
        };
        switch (f) {
            case Format::Bgra: add(4 * w, h); break;
            case Format::Bgr24: add(3 * w, h); break;
            case Format::I420: add(w, h), add(w / 2, h / 2), add(w / 2, h / 2); break;
            case Format::Nv12: add(w, h), add(w, h / 2); break;
        }
    }
};

// The target frame inside a buffer whose bytes between the rows (the strides' padding) and after
// the planes hold a marker, which no conversion may change.
constexpr std::uint8_t kMarker = 0xA5;
struct Frame {
    std::int32_t width, height;
    std::ptrdiff_t yStride, uvStride;
    Bytes bytes;

    Frame(std::int32_t w, std::int32_t h, std::int32_t padding)
        : width(w), height(h), yStride(w + padding), uvStride(w + padding),
          bytes(std::size_t(yStride) * std::size_t(h) + std::size_t(uvStride) * std::size_t(h / 2) + 16, kMarker) {}
    Nv12Target Target() {
        return {{bytes.data(), yStride}, {bytes.data() + yStride * height, uvStride}};
    }
    // The frame's own bytes, packed; false (with a failure) where a marker byte changed.
    Bytes Packed() const {
        Bytes packed;
        for (std::int32_t r = 0; r < height + height / 2; ++r) {
            const bool luma = r < height;
            const std::uint8_t* row = bytes.data() + (luma ? yStride * r : yStride * height + uvStride * (r - height));
            packed.insert(packed.end(), row, row + width);
            const std::ptrdiff_t stride = luma ? yStride : uvStride;
            for (std::ptrdiff_t k = width; k < stride; ++k) EXPECT_EQ(row[k], kMarker) << "padding of row " << r << " written";
        }
        for (std::size_t k = bytes.size() - 16; k < bytes.size(); ++k) EXPECT_EQ(bytes[k], kMarker) << "written past the frame";
        return packed;
    }
};

// The header's formulas, one pixel and one block at a time, with real division and floor.
int RefLuma(const std::uint8_t* p) { return int(std::floor((66.0 * p[2] + 129.0 * p[1] + 25.0 * p[0] + 128) / 256)) + 16; }

Bytes Reference(const Picture& p) {
    const std::int32_t w = p.width, h = p.height;
    Bytes f(std::size_t(w) * std::size_t(h) * 3 / 2);
    std::uint8_t* uv = f.data() + std::size_t(w) * std::size_t(h);
    if (p.format == Format::I420 || p.format == Format::Nv12) {
        for (std::int32_t r = 0; r < h; ++r)
            for (std::int32_t x = 0; x < w; ++x) f[std::size_t(r) * w + x] = p.planes[0].RowAt(r)[x];
        for (std::int32_t k = 0; k < h / 2; ++k) {
            for (std::int32_t q = 0; q < w / 2; ++q) {
                const bool planar = p.format == Format::I420;
                uv[std::size_t(k) * w + 2 * q] = planar ? p.planes[1].RowAt(k)[q] : p.planes[1].RowAt(k)[2 * q];
                uv[std::size_t(k) * w + 2 * q + 1] = planar ? p.planes[2].RowAt(k)[q] : p.planes[1].RowAt(k)[2 * q + 1];
            }
        }
        return f;
    }
    const int bytes = p.format == Format::Bgra ? 4 : 3;
    auto pixel = [&](std::int32_t x, std::int32_t r) { return p.planes[0].RowAt(r) + bytes * x; };
    for (std::int32_t r = 0; r < h; ++r)
        for (std::int32_t x = 0; x < w; ++x) f[std::size_t(r) * w + x] = std::uint8_t(RefLuma(pixel(x, r)));
    // Halves rounded up, as real numbers: ceil((a + b) / 2).
    auto half = [](double a, double b) { return std::ceil((a + b) / 2); };
    for (std::int32_t k = 0; k < h / 2; ++k) {
        for (std::int32_t q = 0; q < w / 2; ++q) {
            double m[3];
            for (int c = 0; c < 3; ++c) {
                const double left = half(pixel(2 * q, 2 * k)[c], pixel(2 * q, 2 * k + 1)[c]);
                const double right = half(pixel(2 * q + 1, 2 * k)[c], pixel(2 * q + 1, 2 * k + 1)[c]);
                m[c] = half(left, right);
            }
            uv[std::size_t(k) * w + 2 * q] = std::uint8_t(std::floor((-38 * m[2] - 74 * m[1] + 112 * m[0] + 128) / 256) + 128);
            uv[std::size_t(k) * w + 2 * q + 1] = std::uint8_t(std::floor((112 * m[2] - 94 * m[1] - 18 * m[0] + 128) / 256) + 128);
        }
    }
    return f;
}

bool Convert(const Picture& p, Frame& frame, const RowKernels* rows) {
    const Nv12Target target = frame.Target();
    switch (p.format) {
        case Format::Bgra: return ConvertBgraToNv12(p.planes[0].Source(), p.width, p.height, target, rows);
        case Format::Bgr24: return ConvertBgr24ToNv12(p.planes[0].Source(), p.width, p.height, target, rows);
        case Format::I420:
            return ConvertI420ToNv12(p.planes[0].Source(), p.planes[1].Source(), p.planes[2].Source(), p.width,
                                     p.height, target, rows);
        case Format::Nv12: return CopyNv12(p.planes[0].Source(), p.planes[1].Source(), p.width, p.height, target, rows);
    }
    return false;
}

// The levels this build and processor run, each with its table.
std::vector<RowLevel> Levels() {
    std::vector<RowLevel> levels;
    for (std::int32_t l = 0; l < ToNv12Rows::kRowLevelCount; ++l) {
        if (ToNv12Rows::RowsOf(RowLevel(l))) levels.push_back(RowLevel(l));
    }
    return levels;
}

const Format kFormats[] = {Format::Bgra, Format::Bgr24, Format::I420, Format::Nv12};

TEST(ToNv12, KnownColoursGiveTheirLimitedRangeValues) {
    struct {
        const char* name;
        std::uint8_t b, g, r;
        int y, u, v;
    } const cases[] = {
        {"white", 255, 255, 255, 235, 128, 128}, {"black", 0, 0, 0, 16, 128, 128},
        {"red", 0, 0, 255, 82, 90, 240},         {"green", 0, 255, 0, 144, 54, 34},
        {"blue", 255, 0, 0, 41, 240, 110},       {"mid grey", 128, 128, 128, 126, 128, 128},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::uint8_t bgra[16] = {c.b, c.g, c.r, 0, c.b, c.g, c.r, 77, c.b, c.g, c.r, 255, c.b, c.g, c.r, 1};
        Frame frame(2, 2, 0);
        ASSERT_TRUE(ConvertBgraToNv12({bgra, 8}, 2, 2, frame.Target()));
        EXPECT_EQ(frame.Packed(), (Bytes{std::uint8_t(c.y), std::uint8_t(c.y), std::uint8_t(c.y), std::uint8_t(c.y),
                                         std::uint8_t(c.u), std::uint8_t(c.v)}));
    }
}

// The integer formulas stay within one level of BT.601 computed exactly (Kr 0.299, Kb 0.114,
// luma scaled to 16..235 and chroma to 16..240): a wrong matrix or range would miss by more.
TEST(ToNv12, StaysWithinOneLevelOfExactBt601LimitedRange) {
    std::mt19937 rng(601);
    for (int i = 0; i < 2000; ++i) {
        const std::uint8_t b = std::uint8_t(rng()), g = std::uint8_t(rng()), r = std::uint8_t(rng());
        const std::uint8_t bgr[12] = {b, g, r, b, g, r, b, g, r, b, g, r};
        Frame frame(2, 2, 0);
        ASSERT_TRUE(ConvertBgr24ToNv12({bgr, 6}, 2, 2, frame.Target()));
        const Bytes got = frame.Packed();
        const double y = 0.299 * r + 0.587 * g + 0.114 * b;
        const double exactY = 16 + 219 * y / 255;
        const double exactU = 128 + 224 * (b - y) / (1.772 * 255);
        const double exactV = 128 + 224 * (r - y) / (1.402 * 255);
        EXPECT_LE(std::abs(got[0] - exactY), 1.0) << int(b) << " " << int(g) << " " << int(r);
        EXPECT_LE(std::abs(got[4] - exactU), 1.0) << int(b) << " " << int(g) << " " << int(r);
        EXPECT_LE(std::abs(got[5] - exactV), 1.0) << int(b) << " " << int(g) << " " << int(r);
    }
}

TEST(ToNv12, ChromaWeighsTheBlocksMeanAveragedByColumnsThenRoundedUp) {
    // Blue 0 and 3 in the left column, 1 and 0 in the right: the columns average to 2 and 1 (each
    // rounded up), the block to 2, which gives U 129; the exact mean (1) would give 128.
    const std::uint8_t bgra[16] = {0, 0, 0, 0, 1, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0};
    Frame frame(2, 2, 0);
    ASSERT_TRUE(ConvertBgraToNv12({bgra, 8}, 2, 2, frame.Target()));
    const Bytes got = frame.Packed();
    EXPECT_EQ(got[4], 129);
    EXPECT_EQ(got[5], 128);
}

struct Layout {
    std::int32_t width, height, sourcePadding, targetPadding;
    bool bottomUp;
};

// Widths around every vector step (16 pixels for SSE2, 32 for AVX2, the BGR24 pieces of 256),
// heights of one block row and more, padded rows, bottom-up sources, padded targets.
const Layout kLayouts[] = {
    {2, 2, 0, 0, false},    {4, 2, 0, 0, false},    {14, 4, 0, 0, false},  {16, 2, 0, 0, false},
    {18, 6, 3, 0, false},   {30, 2, 0, 5, false},   {32, 4, 0, 0, false},  {34, 2, 1, 0, true},
    {62, 2, 0, 0, false},   {64, 8, 0, 0, false},   {66, 4, 2, 2, false},  {96, 2, 0, 0, true},
    {98, 10, 7, 0, false},  {254, 2, 0, 0, false},  {256, 4, 0, 3, false}, {258, 2, 1, 0, false},
    {514, 6, 0, 0, true},   {1280, 8, 0, 0, false}, {1282, 4, 4, 4, true}, {1920, 2, 0, 0, false},
};

TEST(ToNv12, EveryLevelMatchesTheReferenceInEveryFormatAndLayout) {
    std::mt19937 rng(20250);
    const std::vector<RowLevel> levels = Levels();
    ASSERT_FALSE(levels.empty());
    for (const RowLevel level : levels) std::printf("[ INFO     ] level %s\n", ToNv12Rows::RowLevelName(level));
    for (const Format format : kFormats) {
        for (const Layout& l : kLayouts) {
            const Picture picture(format, l.width, l.height, l.sourcePadding, l.bottomUp, rng);
            const Bytes expected = Reference(picture);
            for (const RowLevel level : levels) {
                SCOPED_TRACE(std::string(NameOf(format)) + " " + std::to_string(l.width) + "x" + std::to_string(l.height) +
                             " +" + std::to_string(l.sourcePadding) + (l.bottomUp ? " bottom-up" : "") + " -> +" +
                             std::to_string(l.targetPadding) + ", " + ToNv12Rows::RowLevelName(level));
                Frame frame(l.width, l.height, l.targetPadding);
                ASSERT_TRUE(Convert(picture, frame, ToNv12Rows::RowsOf(level)));
                EXPECT_EQ(frame.Packed(), expected);
            }
        }
    }
}

// Extreme colours and the rounding edges, which random pictures rarely meet: every row kernel
// over pictures of only 0 and 255 bytes and of values next to them.
TEST(ToNv12, EveryLevelMatchesTheReferenceAtTheEdgesOfTheRange) {
    std::mt19937 rng(7);
    const std::uint8_t extremes[] = {0, 1, 2, 127, 128, 129, 253, 254, 255};
    for (const Format format : {Format::Bgra, Format::Bgr24}) {
        Picture picture(format, 66, 4, 0, false, rng);
        for (auto& b : picture.planes[0].bytes) b = extremes[rng() % 9];
        const Bytes expected = Reference(picture);
        for (const RowLevel level : Levels()) {
            SCOPED_TRACE(std::string(NameOf(format)) + ", " + ToNv12Rows::RowLevelName(level));
            Frame frame(66, 4, 0);
            ASSERT_TRUE(Convert(picture, frame, ToNv12Rows::RowsOf(level)));
            EXPECT_EQ(frame.Packed(), expected);
        }
    }
}

// A call with the source planes given, all with one stride, and a target in `frame` (64 bytes:
// luma at 0, chroma at 32).
bool ConvertWith(Format format, const std::uint8_t* pixels, std::ptrdiff_t stride, std::int32_t width,
                 std::int32_t height, Bytes& frame, std::ptrdiff_t targetStride) {
    const Nv12Target target{{frame.data(), targetStride}, {frame.data() + 32, targetStride}};
    const SourcePlane plane{pixels, stride};
    switch (format) {
        case Format::Bgra: return ConvertBgraToNv12(plane, width, height, target);
        case Format::Bgr24: return ConvertBgr24ToNv12(plane, width, height, target);
        case Format::I420: return ConvertI420ToNv12(plane, plane, plane, width, height, target);
        case Format::Nv12: return CopyNv12(plane, plane, width, height, target);
    }
    return false;
}

TEST(ToNv12, RefusesOddOrEmptySizesNullPlanesAndShortStridesWritingNothing) {
    const Bytes pixels(4096, 9);
    const std::uint8_t* p = pixels.data() + 1024;
    struct {
        const char* name;
        std::int32_t width, height;
        const std::uint8_t* pixels;
        std::ptrdiff_t stride, targetStride;
    } const cases[] = {
        {"odd width", 3, 2, p, 16, 4},         {"odd height", 4, 3, p, 16, 4},
        {"zero width", 0, 2, p, 16, 4},        {"negative height", 4, -2, p, 16, 4},
        {"null planes", 4, 2, nullptr, 16, 4}, {"short target stride", 4, 2, p, 16, 3},
        {"the smallest stride", 4, 2, p, PTRDIFF_MIN, 4},
    };
    for (const Format format : kFormats) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(NameOf(format)) + ": " + c.name);
            Bytes frame(64, kMarker);
            EXPECT_FALSE(ConvertWith(format, c.pixels, c.stride, c.width, c.height, frame, c.targetStride));
            EXPECT_EQ(frame, Bytes(64, kMarker));
        }
        // A source stride one byte short of the row the format needs (4 pixels: BGRA 16, BGR24
        // 12, I420's chroma 2, NV12 4), either way up.
        const std::ptrdiff_t row = format == Format::Bgra ? 16 : format == Format::Bgr24 ? 12 : format == Format::I420 ? 2 : 4;
        for (const std::ptrdiff_t stride : {row - 1, 1 - row}) {
            SCOPED_TRACE(std::string(NameOf(format)) + ": stride " + std::to_string(stride));
            Bytes frame(64, kMarker);
            EXPECT_FALSE(ConvertWith(format, p, stride, 4, 2, frame, 4));
            EXPECT_EQ(frame, Bytes(64, kMarker));
            EXPECT_TRUE(ConvertWith(format, p, stride < 0 ? -row - 4 : row + 4, 4, 2, frame, 4));
        }
    }
    // Each I420 plane has its own stride and pointer: one short or missing is enough.
    Bytes frame(64, kMarker);
    const Nv12Target target{{frame.data(), 4}, {frame.data() + 32, 4}};
    EXPECT_FALSE(ConvertI420ToNv12({p, 3}, {p, 2}, {p, 2}, 4, 2, target));
    EXPECT_FALSE(ConvertI420ToNv12({p, 4}, {p, 2}, {nullptr, 2}, 4, 2, target));
    EXPECT_FALSE(ConvertI420ToNv12({p, 4}, {p, 2}, {p, 2}, 4, 2, {{frame.data(), 4}, {nullptr, 4}}));
    EXPECT_EQ(frame, Bytes(64, kMarker));
}

}  // namespace
