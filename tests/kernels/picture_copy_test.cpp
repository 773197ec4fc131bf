// Pictures already in the target's layout written at the target's strides, and read back out of
// them: every layout, packed or strided on either side, downwards or upwards, row for row the
// source's picture with the bytes between the rows (and a packed bitmap's row padding) untouched;
// planes that cannot hold their rows refused before anything is written.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "kernels/picture_copy.h"
#include "tests/kernels/scale_test_support.h"

namespace {

using namespace ScaleTest;

constexpr ScaleMode kModes[] = {ScaleMode::Nv12, ScaleMode::I420, ScaleMode::Yuy2, ScaleMode::Rgb24, ScaleMode::Rgb32};

// How one side of a copy lays out its planes: packed (ScaleTarget::Packed), or each plane in a
// buffer of its own with rows `gap` bytes longer than their bytes, going down or up in memory.
struct Side {
    const char* name;
    bool packed;
    std::size_t gap;
    bool upwards;
};
constexpr Side kSides[] = {
    {"packed", true, 0, false},
    {"without gaps", false, 0, false},
    {"without gaps, upwards", false, 0, true},
    {"3 bytes between rows", false, 3, false},
    {"64 bytes between rows, upwards", false, 64, true},
};

// One side's memory, every byte the guard byte until written.
struct Planes {
    Planes(const ScaleSpec& spec, const Side& side) : strided(spec, side.gap, side.upwards) {
        if (side.packed) {
            packed.assign(ScaleTargetBytes(spec), kGuardByte);
            target = ScaleTarget::Packed(spec.mode, spec.targetWidth, spec.targetHeight, packed.data());
        } else {
            target = strided.target;
        }
    }
    // True when no byte outside the rows is other than the guard byte.
    bool GapsUntouched(const ScaleSpec& spec) const {
        if (packed.empty()) return strided.GapsUntouched();
        const Bytes rows = PlaneRows(spec, target);
        return std::count(packed.begin(), packed.end(), kGuardByte) - std::count(rows.begin(), rows.end(), kGuardByte) ==
               std::ptrdiff_t(packed.size() - rows.size());
    }
    StridedPlanes strided;
    Bytes packed;
    ScaleTarget target;
};

void FillRows(const ScaleSpec& spec, const ScaleTarget& target, std::mt19937& rng) {
    for (int p = 0; p < ScalePlaneCount(spec.mode); ++p) {
        for (std::int32_t i = 0; i < ScalePlaneRows(spec.mode, p, spec.targetHeight); ++i) {
            std::uint8_t* row = target.planes[p].data + std::ptrdiff_t(i) * target.planes[p].stride;
            for (std::size_t b = 0; b < ScalePlaneRowBytes(spec.mode, p, spec.targetWidth); ++b) row[b] = std::uint8_t(rng() % 200);
        }
    }
}

class PictureCopyTest : public AtEveryRowLevel {};
INSTANTIATE_TEST_SUITE_P(Rows, PictureCopyTest, ::testing::ValuesIn(ScaleRows::AvailableRowLevels()), LevelName);

// Odd and even sizes, one of a single pixel, and planes large enough for the string copy.
const ScaleSize kSizes[] = {{7, 5}, {64, 48}, {1, 1}, {4096, 10}};

TEST_P(PictureCopyTest, EveryLayoutGoesRowForRowBetweenAnyTwoLayoutsOfItsPlanes) {
    std::mt19937 rng(5);
    for (ScaleMode mode : kModes) {
        for (const ScaleSize& size : kSizes) {
            const ScaleSpec spec = Spec(mode, size.width, size.height, size.width, size.height);
            for (const Side& in : kSides) {
                for (const Side& out : kSides) {
                    SCOPED_TRACE(Describe(spec) + ", from " + in.name + " to " + out.name);
                    Planes from(spec, in), to(spec, out);
                    FillRows(spec, from.target, rng);
                    ASSERT_TRUE(CopyPicture(mode, size, ScalePicture::Of(from.target), to.target));
                    ASSERT_EQ(PlaneRows(spec, to.target), PlaneRows(spec, from.target));
                    ASSERT_TRUE(to.GapsUntouched(spec)) << "written between the rows";
                }
            }
        }
    }
}

TEST_P(PictureCopyTest, FillSetsEveryRowAndNothingBetween) {
    for (ScaleMode mode : kModes) {
        for (const ScaleSize& size : kSizes) {
            const ScaleSpec spec = Spec(mode, size.width, size.height, size.width, size.height);
            for (const Side& out : kSides) {
                SCOPED_TRACE(Describe(spec) + ", " + out.name);
                Planes to(spec, out);
                ASSERT_TRUE(FillPicture(mode, size, 127, to.target));
                const Bytes rows = PlaneRows(spec, to.target);
                ASSERT_EQ(std::count(rows.begin(), rows.end(), std::uint8_t(127)), std::ptrdiff_t(rows.size()));
                ASSERT_TRUE(to.GapsUntouched(spec));
            }
        }
    }
}

// A plane without memory, or a stride a byte short of its rows (on either side of a copy), and a
// size that is no picture: refused, nothing written.
TEST_P(PictureCopyTest, RefusesPlanesThatCannotHoldTheirRows) {
    const ScaleSize size{6, 4};
    for (ScaleMode mode : kModes) {
        const ScaleSpec spec = Spec(mode, size.width, size.height, size.width, size.height);
        for (int p = 0; p < ScalePlaneCount(mode); ++p) {
            const std::ptrdiff_t row = std::ptrdiff_t(ScalePlaneRowBytes(mode, p, size.width));
            for (bool inSource : {false, true}) {
                for (bool noMemory : {false, true}) {
                    SCOPED_TRACE(Describe(spec) + ", plane " + std::to_string(p) + (inSource ? " of the source" : " of the target") +
                                 (noMemory ? ": no memory" : ": a byte short"));
                    Planes from(spec, kSides[3]), to(spec, kSides[3]);
                    ScaleTarget& broken = inSource ? from.target : to.target;
                    if (noMemory) {
                        broken.planes[p].data = nullptr;
                    } else {
                        broken.planes[p].stride = row - 1;
                    }
                    EXPECT_FALSE(CopyPicture(mode, size, ScalePicture::Of(from.target), to.target));
                    if (!inSource) {
                        EXPECT_FALSE(FillPicture(mode, size, 1, to.target));
                    }
                    for (const Bytes& buffer : to.strided.buffers)
                        EXPECT_EQ(std::count(buffer.begin(), buffer.end(), kGuardByte), std::ptrdiff_t(buffer.size()));
                }
            }
        }
        Planes from(spec, kSides[0]), to(spec, kSides[0]);
        EXPECT_FALSE(CopyPicture(mode, {0, 4}, ScalePicture::Of(from.target), to.target));
        EXPECT_FALSE(FillPicture(mode, {6, -1}, 1, to.target));
        EXPECT_EQ(std::count(to.packed.begin(), to.packed.end(), kGuardByte), std::ptrdiff_t(to.packed.size()));
    }
}

// The packed planes read through ScalePicture are the packed planes ScaleTarget writes.
TEST(ScalePicture, PackedIsThePackedTargetsLayout) {
    Bytes picture(ScaleTargetBytes(ScaleMode::Rgb24, 7, 5));
    for (ScaleMode mode : kModes) {
        const ScaleTarget written = ScaleTarget::Packed(mode, 7, 5, picture.data());
        const ScalePicture read = ScalePicture::Packed(mode, 7, 5, picture.data());
        for (int p = 0; p < 3; ++p) {
            EXPECT_EQ(read.planes[p].data, written.planes[p].data) << int(mode) << ", plane " << p;
            EXPECT_EQ(read.planes[p].stride, written.planes[p].stride) << int(mode) << ", plane " << p;
        }
    }
    EXPECT_EQ(ScalePicture::Packed(ScaleMode::Nv12, 0, 5, picture.data()).planes[0].data, nullptr);
}

}  // namespace
