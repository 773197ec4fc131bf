// The scaler's target planes: each layout written through strides wider than its rows, upwards in
// memory, and as Windows lays out a surface of a pitch, row for row the packed picture, with the
// bytes between the rows never touched; targets that cannot hold their rows are refused whole.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <vector>

#include "kernels/frame_scaler.h"
#include "kernels/nv12_to_rgb.h"
#include "tests/kernels/scale_test_support.h"

namespace {

using namespace ScaleTest;

constexpr ScaleMode kModes[] = {ScaleMode::Nv12, ScaleMode::I420, ScaleMode::Yuy2, ScaleMode::Rgb24, ScaleMode::Rgb32};

TEST(ScaleTargetTest, PlanesOfEachLayout) {
    struct Case {
        ScaleMode mode;
        int w, h;
        int planes;
        std::size_t rowBytes[3];
        int rows[3];
    } cases[] = {
        {ScaleMode::Nv12, 7, 5, 2, {7, 6, 0}, {5, 2, 0}},
        {ScaleMode::I420, 7, 5, 3, {7, 3, 3}, {5, 2, 2}},
        {ScaleMode::Yuy2, 7, 5, 1, {14, 0, 0}, {5, 0, 0}},
        {ScaleMode::Rgb24, 7, 5, 1, {21, 0, 0}, {5, 0, 0}},
        {ScaleMode::Rgb32, 7, 5, 1, {28, 0, 0}, {5, 0, 0}},
        {ScaleMode::Nv12, 1, 1, 2, {1, 0, 0}, {1, 0, 0}},
        {ScaleMode::Nv12, 0, 4, 2, {0, 0, 0}, {4, 2, 0}},
        {ScaleMode(5), 4, 4, 0, {0, 0, 0}, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.mode));
        EXPECT_EQ(ScalePlaneCount(c.mode), c.planes);
        for (int p = 0; p < 3; ++p) {
            EXPECT_EQ(ScalePlaneRowBytes(c.mode, p, c.w), c.rowBytes[p]) << p;
            EXPECT_EQ(ScalePlaneRows(c.mode, p, c.h), c.rows[p]) << p;
        }
    }
}

// The packed planes tile ScaleTargetBytes exactly: each starts where the one before ends, and
// the bitmap's top row is its last in memory.
TEST(ScaleTargetTest, PackedPlanesTileTheTargetBytes) {
    std::uint8_t* const base = reinterpret_cast<std::uint8_t*>(std::uintptr_t(0x10000));
    for (ScaleMode mode : kModes) {
        for (const auto& [w, h] : {std::pair{7, 5}, std::pair{1920, 1080}, std::pair{2, 1}}) {
            SCOPED_TRACE(Describe(Spec(mode, w, h, w, h)));
            const ScaleTarget packed = ScaleTarget::Packed(mode, w, h, base);
            if (mode == ScaleMode::Rgb24 || mode == ScaleMode::Rgb32) {
                const std::ptrdiff_t row = std::ptrdiff_t(RgbRowBytes(mode == ScaleMode::Rgb24 ? 3 : 4, w));
                EXPECT_EQ(packed.planes[0].stride, -row);
                EXPECT_EQ(packed.planes[0].data, base + row * (h - 1));
                continue;
            }
            std::uint8_t* next = base;
            for (int p = 0; p < ScalePlaneCount(mode); ++p) {
                EXPECT_EQ(packed.planes[p].data, next) << p;
                EXPECT_EQ(std::size_t(packed.planes[p].stride), ScalePlaneRowBytes(mode, p, w)) << p;
                next += packed.planes[p].stride * ScalePlaneRows(mode, p, h);
            }
            EXPECT_EQ(std::size_t(next - base), ScaleTargetBytes(mode, w, h));
        }
    }
}

class ScaleStridesTest : public AtEveryRowLevel {};
INSTANTIATE_TEST_SUITE_P(Rows, ScaleStridesTest, ::testing::ValuesIn(ScaleRows::AvailableRowLevels()), LevelName);

// Sizes that take every path: equal even sizes (plane copies, splits, packs), equal odd sizes,
// up and down, height or width alone, wide rows that walk instead of using a column table.
const int kSizes[][4] = {
    {16, 8, 16, 8},   {10, 6, 10, 6}, {7, 5, 7, 5},    {13, 9, 7, 5},  {7, 5, 33, 17}, {64, 48, 33, 17},
    {40, 20, 40, 7},  {40, 20, 9, 20}, {1280, 720, 640, 360}, {2, 2, 2, 2}, {1, 1, 3, 3}, {5000, 4, 4800, 3},
};

// Every layout, each with the aspects and filters in turn (the fitted picture's bars and its
// sub-rectangle, and the smooth filter's rows, go through the strides as well).
std::vector<std::pair<ScaleMode, ScaleOptions>> LayoutsAndOptions() {
    std::vector<std::pair<ScaleMode, ScaleOptions>> all;
    int turn = 0;
    for (ScaleMode mode : kModes) {
        for (int k = 0; k < 3; ++k, ++turn) {
            all.push_back({mode, {ScaleAspect(turn % 3), turn % 2 ? ScaleFilter::Smooth : ScaleFilter::Nearest, turn % 4 == 1}});
        }
    }
    return all;
}
const std::vector<std::pair<ScaleMode, ScaleOptions>> kLayoutsAndOptions = LayoutsAndOptions();

TEST_P(ScaleStridesTest, WiderAndUpwardStridesWriteThePackedPictureRowByRow) {
    std::mt19937 rng(11);
    for (const auto& z : kSizes) {
        const Bytes source = RandomFrame(rng, ScaleSourceBytes(z[0], z[1]));
        for (const auto& [mode, options] : kLayoutsAndOptions) {
            const ScaleSpec spec = Spec(mode, z[2], z[3], z[0], z[1]).WithOptions(options);
            const Bytes packed = PackedPlaneRows(spec, Scale(spec, source));
            for (std::size_t gap : {std::size_t(1), std::size_t(3), std::size_t(64)}) {
                for (bool upwards : {false, true}) {
                    StridedPlanes planes(spec, gap, upwards);
                    ASSERT_TRUE(ScaleFrame(spec, planes.target, source.data()));
                    const bool same = PlaneRows(spec, planes.target) == packed;
                    const bool untouched = planes.GapsUntouched();
                    EXPECT_TRUE(same && untouched) << Describe(spec) << ", aspect " << int(options.aspect) << ", filter "
                                                   << int(options.filter) << (options.mirror ? ", mirrored" : "") << ", rows " << gap << " bytes longer"
                                                   << (upwards ? ", upwards" : "") << (same ? "" : ": other rows")
                                                   << (untouched ? "" : ": wrote between the rows");
                    if (!same || !untouched) return;
                }
            }
        }
    }
}

// A surface of a pitch: the planes follow each other in one buffer as DirectShow samples and
// Media Foundation buffers hold them; at the packed pitch of an even picture it is the packed
// layout byte for byte, and wider it keeps every byte beyond the rows.
TEST_P(ScaleStridesTest, SurfaceOfAPitchHoldsThePlanesInOneBuffer) {
    std::mt19937 rng(12);
    for (const auto& z : {std::array<int, 4>{64, 48, 32, 16}, std::array<int, 4>{20, 10, 20, 10},
                          std::array<int, 4>{13, 9, 10, 6}}) {
        const Bytes source = RandomFrame(rng, ScaleSourceBytes(z[0], z[1]));
        for (ScaleMode mode : kModes) {
            const ScaleSpec spec = Spec(mode, z[2], z[3], z[0], z[1]);
            const bool rgb = mode == ScaleMode::Rgb24 || mode == ScaleMode::Rgb32;
            const Bytes packed = Scale(spec, source);
            const std::size_t tight = rgb ? RgbRowBytes(mode == ScaleMode::Rgb24 ? 3 : 4, z[2])
                                          : ScalePlaneRowBytes(mode, 0, z[2]);
            for (std::size_t pitch : {tight, tight + 12}) {
                SCOPED_TRACE(Describe(spec) + ", pitch " + std::to_string(pitch));
                const std::size_t h = std::size_t(z[3]);
                const std::size_t bytes = mode == ScaleMode::Nv12   ? pitch * (h + h / 2)
                                          : mode == ScaleMode::I420 ? pitch * h + 2 * (pitch / 2) * (h / 2)
                                                                    : pitch * h;
                Bytes buffer(bytes, kGuardByte);
                const ScaleTarget surface = ScaleTarget::Surface(mode, z[3], buffer.data(), std::ptrdiff_t(pitch));
                ASSERT_TRUE(ScaleFrame(spec, surface, source.data()));
                EXPECT_EQ(PlaneRows(spec, surface), PackedPlaneRows(spec, packed));
                if (pitch == tight && !rgb) {
                    EXPECT_EQ(buffer, packed);
                }
                // Every byte outside the rows keeps its guard.
                Bytes rowsOnly = buffer;
                for (int p = 0; p < ScalePlaneCount(mode); ++p) {
                    for (std::int32_t i = 0; i < ScalePlaneRows(mode, p, z[3]); ++i) {
                        const std::ptrdiff_t at = surface.planes[p].data + i * surface.planes[p].stride - buffer.data();
                        std::fill_n(rowsOnly.begin() + at, ScalePlaneRowBytes(mode, p, z[2]), kGuardByte);
                    }
                }
                EXPECT_EQ(std::count(rowsOnly.begin(), rowsOnly.end(), kGuardByte), std::ptrdiff_t(rowsOnly.size()));
            }
        }
    }
}

// A target that cannot hold its rows is refused before anything is written: a stride a byte too
// short either way, a plane without memory, a stride whose last row cannot be addressed; a plane
// without rows needs no memory.
TEST_P(ScaleStridesTest, RefusesPlanesThatCannotHoldTheirRows) {
    const Bytes source = Numbered(8, 8);
    for (ScaleMode mode : kModes) {
        const ScaleSpec spec = Spec(mode, 6, 4, 8, 8);
        for (int p = 0; p < ScalePlaneCount(mode); ++p) {
            const std::ptrdiff_t row = std::ptrdiff_t(ScalePlaneRowBytes(mode, p, 6));
            const struct {
                const char* name;
                bool noMemory;
                std::ptrdiff_t stride;
            } broken[] = {
                {"no memory", true, row},           {"a byte short", false, row - 1},
                {"a byte short upwards", false, 1 - row}, {"too far down", false, PTRDIFF_MAX},
                {"too far up", false, PTRDIFF_MIN},
            };
            for (const auto& b : broken) {
                StridedPlanes planes(spec, 0, false);
                ScaleTarget target = planes.target;
                target.planes[p].stride = b.stride;
                if (b.noMemory) target.planes[p].data = nullptr;
                EXPECT_FALSE(ScaleFrame(spec, target, source.data())) << Describe(spec) << ", plane " << p << ": " << b.name;
                for (const Bytes& buffer : planes.buffers) {
                    EXPECT_EQ(std::count(buffer.begin(), buffer.end(), kGuardByte), std::ptrdiff_t(buffer.size()));
                }
            }
        }
        StridedPlanes planes(spec, 0, false);
        EXPECT_FALSE(ScaleFrame(spec, planes.target, nullptr));
        EXPECT_FALSE(ScaleFrame(Spec(mode, 0, 4, 8, 8), planes.target, source.data()));
    }
    // NV12 of height 1 has no chroma rows, so no chroma plane.
    Bytes luma(5, 0);
    ScaleTarget target;
    target.planes[0] = {luma.data(), 5};
    EXPECT_TRUE(ScaleFrame(Spec(ScaleMode::Nv12, 5, 1, 8, 8), target, source.data()));
    EXPECT_EQ(luma, (Bytes{0, 1, 3, 4, 6}));
}

}  // namespace
