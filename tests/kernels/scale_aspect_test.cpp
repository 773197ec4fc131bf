// The aspect modes: the centred rectangles' arithmetic, exact to a pixel, and the pictures they
// give in every layout: a fitted picture is the stretched one inside black bars, a filled one the
// stretched centre of the source; at every level of row kernels.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <random>
#include <vector>

#include "kernels/frame_scaler.h"
#include "kernels/scale_geometry.h"
#include "tests/kernels/scale_reference.h"
#include "tests/kernels/scale_test_support.h"

// How a failed comparison shows a rectangle (found by argument-dependent lookup: global, as the type is).
std::ostream& operator<<(std::ostream& out, const ScaleRect& r) {
    return out << "(" << r.x << ", " << r.y << ", " << r.width << "x" << r.height << ")";
}

namespace {

using namespace ScaleTest;

TEST(ScaleGeometryTest, CentredRectsOfPicturesAndShapes) {
    struct Case {
        const char* name;
        ScaleSize picture, shape;
        ScaleGrain grain;
        ScaleRect rect;
    } cases[] = {
        {"4:3 in 16:9 1080p", {1920, 1080}, {640, 480}, {2, 2}, {240, 0, 1440, 1080}},
        {"4:3 in 16:9 720p", {1280, 720}, {4, 3}, {2, 2}, {160, 0, 960, 720}},
        {"16:9 in 4:3", {640, 480}, {1920, 1080}, {2, 2}, {0, 60, 640, 360}},
        {"same aspect", {1920, 1080}, {1280, 720}, {2, 2}, {0, 0, 1920, 1080}},
        {"4:3 in 1366x768, offset rounded down", {1366, 768}, {4, 3}, {2, 2}, {170, 0, 1024, 768}},
        {"odd picture, grain 2", {1921, 1081}, {4, 3}, {2, 2}, {238, 0, 1442, 1081}},
        {"odd picture, grain 1", {1921, 1081}, {4, 3}, {1, 1}, {240, 0, 1441, 1081}},
        {"a half rounds up", {10, 4}, {9, 8}, {1, 1}, {2, 0, 5, 4}},
        {"the nearest multiple of the grain", {10, 4}, {9, 8}, {2, 2}, {2, 0, 4, 4}},
        {"at least one grain", {100, 2}, {1, 100}, {2, 2}, {48, 0, 2, 2}},
        {"a side within its grain is whole", {1, 1}, {16, 9}, {2, 2}, {0, 0, 1, 1}},
        {"three wide, grain 2", {3, 1}, {1, 1}, {2, 2}, {0, 0, 2, 1}},
        {"shape without area", {640, 480}, {0, 5}, {2, 2}, {0, 0, 640, 480}},
        {"largest sides", {2147483647, 2147483646}, {1, 2147483647}, {2, 2}, {1073741822, 0, 2, 2147483646}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CentredRect(c.picture, c.shape, c.grain), c.rect) << c.name;
    }
}

// The rules by trial (tests/kernels/scale_reference.h tries every length the grain allows) agree
// with the arithmetic on every picture, shape and grain.
TEST(ScaleGeometryTest, CutSideIsTheGrainNearestTheExactLength) {
    std::mt19937 rng(5);
    const auto side = [&] { return 1 + int(rng() % (rng() % 4 == 0 ? 2000u : 40u)); };
    for (int round = 0; round < 20000; ++round) {
        const ScaleSize picture{side(), side()}, shape{side(), side()};
        const ScaleGrain grain{1 + int(rng() % 2), 1 + int(rng() % 2)};
        const ScaleRect rect = CentredRect(picture, shape, grain);
        ASSERT_EQ(rect, ScaleReference::CentredByTrial(picture, shape, grain))
            << picture.width << "x" << picture.height << " shaped " << shape.width << "x" << shape.height
            << ", grain " << grain.x << "x" << grain.y;
    }
}

TEST(ScaleGeometryTest, EachLayoutKeepsTheGrainItsChromaNeeds) {
    struct Case {
        ScaleMode mode;
        ScaleAspect aspect;
        ScaleSize source, target;
        ScaleRects rects;
    } cases[] = {
        {ScaleMode::Nv12, ScaleAspect::Stretch, {640, 480}, {1920, 1080}, {{0, 0, 640, 480}, {0, 0, 1920, 1080}}},
        {ScaleMode::Nv12, ScaleAspect::Fit, {640, 480}, {1921, 1081}, {{0, 0, 640, 480}, {238, 0, 1442, 1081}}},
        {ScaleMode::I420, ScaleAspect::Fit, {1920, 1080}, {101, 101}, {{0, 0, 1920, 1080}, {0, 22, 101, 56}}},
        {ScaleMode::Yuy2, ScaleAspect::Fit, {1920, 1080}, {101, 101}, {{0, 0, 1920, 1080}, {0, 22, 101, 57}}},
        {ScaleMode::Yuy2, ScaleAspect::Fit, {640, 480}, {1921, 1081}, {{0, 0, 640, 480}, {238, 0, 1442, 1081}}},
        {ScaleMode::Rgb24, ScaleAspect::Fit, {640, 480}, {1921, 1081}, {{0, 0, 640, 480}, {240, 0, 1441, 1081}}},
        {ScaleMode::Rgb32, ScaleAspect::Fill, {1920, 1080}, {640, 480}, {{240, 0, 1440, 1080}, {0, 0, 640, 480}}},
        {ScaleMode::Rgb32, ScaleAspect::Fill, {1921, 1081}, {640, 480}, {{238, 0, 1442, 1081}, {0, 0, 640, 480}}},
        {ScaleMode::Nv12, ScaleAspect::Fill, {640, 480}, {1920, 1080}, {{0, 60, 640, 360}, {0, 0, 1920, 1080}}},
    };
    for (const Case& c : cases) {
        const ScaleSpec spec = ScaleSpec::For(c.mode).WithSource(c.source).WithTarget(c.target).WithAspect(c.aspect);
        const ScaleRects rects = ScaleRectangles(spec);
        EXPECT_EQ(rects.source, c.rects.source) << Describe(spec) << ", aspect " << int(c.aspect);
        EXPECT_EQ(rects.target, c.rects.target) << Describe(spec) << ", aspect " << int(c.aspect);
    }
}

class ScaleAspectTest : public AtEveryRowLevel {};
INSTANTIATE_TEST_SUITE_P(Rows, ScaleAspectTest, ::testing::ValuesIn(ScaleRows::AvailableRowLevels()), LevelName);

constexpr ScaleMode kModes[] = {ScaleMode::Nv12, ScaleMode::I420, ScaleMode::Yuy2, ScaleMode::Rgb24, ScaleMode::Rgb32};

// Black in plane p of the layout, byte b of a row.
std::uint8_t BlackByte(ScaleMode mode, int p, std::size_t b) {
    switch (mode) {
        case ScaleMode::Nv12:
        case ScaleMode::I420: return p == 0 ? 16 : 128;
        case ScaleMode::Yuy2: return b % 2 == 0 ? 16 : 128;
        case ScaleMode::Rgb24: return 0;
        case ScaleMode::Rgb32: return b % 4 == 3 ? 255 : 0;
    }
    return 0;
}

// A 4:3 producer shown at 16:9 keeps its aspect exactly: the fitted picture is the source
// stretched to 1440x1080 with 240 black columns on either side, in every layout.
TEST_P(ScaleAspectTest, FitShowsA4To3PictureIn16To9BetweenBlackBars) {
    std::mt19937 rng(3);
    const Bytes source = RandomFrame(rng, ScaleSourceBytes(640, 480));
    for (ScaleMode mode : kModes) {
        const ScaleSpec fit = Spec(mode, 1920, 1080, 640, 480).WithAspect(ScaleAspect::Fit);
        SCOPED_TRACE(Describe(fit));
        StridedPlanes whole(fit, 0, false);
        ASSERT_TRUE(ScaleFrame(fit, whole.target, source.data()));
        const ScaleSpec inner = Spec(mode, 1440, 1080, 640, 480);
        StridedPlanes picture(inner, 0, false);
        ASSERT_TRUE(ScaleFrame(inner, picture.target, source.data()));
        for (int p = 0; p < ScalePlaneCount(mode); ++p) {
            const std::size_t rowBytes = ScalePlaneRowBytes(mode, p, 1920);
            const std::size_t left = ScalePlaneRowBytes(mode, p, 240);
            const std::size_t middle = ScalePlaneRowBytes(mode, p, 1440);
            for (std::int32_t i = 0; i < ScalePlaneRows(mode, p, 1080); ++i) {
                const std::uint8_t* row = whole.target.planes[p].data + i * whole.target.planes[p].stride;
                const std::uint8_t* expected = picture.target.planes[p].data + i * picture.target.planes[p].stride;
                ASSERT_TRUE(std::equal(row + left, row + left + middle, expected)) << "plane " << p << ", row " << i;
                for (std::size_t b = 0; b < rowBytes; ++b) {
                    if (b == left) b += middle;
                    ASSERT_EQ(row[b], BlackByte(mode, p, b)) << "plane " << p << ", row " << i << ", byte " << b;
                }
            }
        }
    }
}

// A filled picture is the centre of the source, cut to the target's aspect, stretched.
TEST_P(ScaleAspectTest, FillScalesTheCentreOfTheSource) {
    std::mt19937 rng(4);
    const int sw = 64, sh = 48;  // 4:3, filled into 16:9: the centre 64x36 from row 6
    const Bytes source = RandomFrame(rng, ScaleSourceBytes(sw, sh));
    Bytes centre(ScaleSourceBytes(64, 36));
    std::copy_n(source.begin() + 6 * sw, 64 * 36, centre.begin());
    std::copy_n(source.begin() + sw * sh + 3 * sw, 64 * 18, centre.begin() + 64 * 36);
    for (ScaleMode mode : kModes) {
        for (const auto& [dw, dh] : {std::pair{32, 18}, std::pair{96, 54}, std::pair{64, 36}}) {
            const ScaleSpec fill = Spec(mode, dw, dh, sw, sh).WithAspect(ScaleAspect::Fill);
            EXPECT_EQ(Scale(fill, source), Scale(Spec(mode, dw, dh, 64, 36), centre)) << Describe(fill);
        }
    }
}

// Every layout, aspect and size, odd and even, up and down, into a target filled two ways
// beforehand (so that a byte left unwritten shows), against the plain rendering.
TEST_P(ScaleAspectTest, MatchesThePlainRulesForEveryAspect) {
    std::mt19937 rng(20270104);
    const auto side = [&](int most) { return 1 + int(rng() % unsigned(most)); };
    for (int round = 0; round < 1500; ++round) {
        const ScaleMode mode = kModes[round % 5];
        const ScaleAspect aspect = round % 3 == 0 ? ScaleAspect::Fit : ScaleAspect::Fill;
        const bool small = round % 2 == 0;
        const ScaleSpec spec = Spec(mode, side(small ? 12 : 200), side(small ? 12 : 60), side(small ? 12 : 200),
                                    side(small ? 12 : 60))
                                   .WithAspect(aspect);
        const Bytes source = RandomFrame(rng, ScaleSourceBytes(spec.sourceWidth, spec.sourceHeight));
        const Bytes expected = ScaleReference::Render(spec, source.data());
        const bool same = Scale(spec, source, 0x00) == expected && Scale(spec, source, 0xFF) == expected;
        ASSERT_TRUE(same) << Describe(spec) << ", aspect " << int(aspect);
    }
}

}  // namespace
