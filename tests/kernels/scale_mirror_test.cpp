// The mirror: each row of the picture in reverse order, in every layout and aspect, scaled or
// not, at every level of row kernels; and the mirror rows of every level against the plain ones.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "kernels/frame_scaler.h"
#include "kernels/nv12_to_rgb.h"
#include "kernels/scale_rows.h"
#include "tests/kernels/scale_reference.h"
#include "tests/kernels/scale_test_support.h"

namespace {

using namespace ScaleTest;

constexpr ScaleMode kModes[] = {ScaleMode::Nv12, ScaleMode::I420, ScaleMode::Yuy2, ScaleMode::Rgb24, ScaleMode::Rgb32};

class ScaleMirrorTest : public AtEveryRowLevel {};
INSTANTIATE_TEST_SUITE_P(Rows, ScaleMirrorTest, ::testing::ValuesIn(ScaleRows::AvailableRowLevels()), LevelName);

TEST_P(ScaleMirrorTest, ReversesTheSamplesAndPairsOfEveryRow) {
    // 4 x 2: luma 0..7, one chroma row of pairs (100, 101) and (102, 103).
    const Bytes source = Numbered(4, 2);
    EXPECT_EQ(Scale(Spec(ScaleMode::Nv12, 4, 2, 4, 2).WithMirror(true), source),
              (Bytes{3, 2, 1, 0, 7, 6, 5, 4, 102, 103, 100, 101}));
    EXPECT_EQ(Scale(Spec(ScaleMode::I420, 4, 2, 4, 2).WithMirror(true), source),
              (Bytes{3, 2, 1, 0, 7, 6, 5, 4, 102, 100, 103, 101}));
    // YUY2 groups in reverse order, each with its two luma samples exchanged.
    EXPECT_EQ(Scale(Spec(ScaleMode::Yuy2, 4, 2, 4, 2).WithMirror(true), source),
              (Bytes{3, 102, 2, 103, 1, 100, 0, 101, 7, 102, 6, 103, 5, 100, 4, 101}));
    // Scaled: 4 -> 2 columns take source columns 0 and 2 unmirrored, so 2 and 0 mirrored.
    EXPECT_EQ(Scale(Spec(ScaleMode::Nv12, 2, 2, 4, 2).WithMirror(true), source), (Bytes{2, 0, 6, 4, 100, 101}));
}

// Mirrored twice is the picture itself: the mirrored NV12 picture, mirrored again into any layout
// at the same size, gives that layout's picture of the source. (Scaled it would not: nearest
// sampling truncates towards the left, so the mirror of a scaled picture is not the scaled mirror.)
TEST_P(ScaleMirrorTest, MirroredTwiceIsThePictureItself) {
    std::mt19937 rng(21);
    for (const auto& [w, h] : {std::pair{64, 36}, std::pair{1920, 1080}, std::pair{130, 6}}) {
        const Bytes source = RandomFrame(rng, ScaleSourceBytes(w, h));
        const Bytes mirrored = Scale(Spec(ScaleMode::Nv12, w, h, w, h).WithMirror(true), source);
        ASSERT_FALSE(mirrored == source);
        for (ScaleMode mode : kModes) {
            const ScaleSpec spec = Spec(mode, w, h, w, h);
            ASSERT_TRUE(Scale(spec.WithMirror(true), mirrored) == Scale(spec, source)) << Describe(spec);
        }
    }
}

// An RGB bitmap mirrored is the same bitmap with its pixels in reverse order along each row.
TEST_P(ScaleMirrorTest, MirroredBitmapHasItsPixelsReversed) {
    std::mt19937 rng(22);
    const Bytes source = RandomFrame(rng, ScaleSourceBytes(90, 30));
    for (ScaleMode mode : {ScaleMode::Rgb24, ScaleMode::Rgb32}) {
        const int bytes = mode == ScaleMode::Rgb24 ? 3 : 4;
        for (const auto& [dw, dh] : {std::pair{90, 30}, std::pair{46, 62}, std::pair{300, 12}}) {
            const ScaleSpec spec = Spec(mode, dw, dh, 90, 30);
            const Bytes plain = Scale(spec, source);
            Bytes reversed = plain;
            const std::size_t stride = RgbRowBytes(bytes, dw);
            for (int i = 0; i < dh; ++i) {
                for (int j = 0; j < dw; ++j) {
                    std::copy_n(plain.begin() + std::ptrdiff_t(i * stride + j * bytes), bytes,
                                reversed.begin() + std::ptrdiff_t(i * stride + (dw - 1 - j) * bytes));
                }
            }
            EXPECT_EQ(Scale(spec.WithMirror(true), source), reversed) << Describe(spec);
        }
    }
}

// Every layout and aspect mirrored, odd and even sizes, up and down, rows wider than the column
// tables, into a target filled two ways beforehand, against the plain rendering.
TEST_P(ScaleMirrorTest, MatchesThePlainRulesMirrored) {
    std::mt19937 rng(20270105);
    const auto side = [&](int most) { return 1 + int(rng() % unsigned(most)); };
    for (int round = 0; round < 1500; ++round) {
        const ScaleMode mode = kModes[round % 5];
        const ScaleAspect aspect = ScaleAspect(round / 5 % 3);
        int sw = side(round % 2 ? 12 : 300), sh = side(round % 2 ? 12 : 20);
        int dw = side(round % 2 ? 12 : 300), dh = side(round % 2 ? 12 : 20);
        if (round % 7 == 0) dw = sw, dh = sh;
        if (round % 50 == 0) sw = 5000 + side(3000), dw = 4097 + side(2000), sh = 2, dh = 3;  // no column table
        const ScaleSpec spec = Spec(mode, dw, dh, sw, sh).WithAspect(aspect).WithMirror(true);
        const Bytes source = RandomFrame(rng, ScaleSourceBytes(sw, sh));
        const Bytes expected = ScaleReference::Render(spec, source.data());
        const bool same = Scale(spec, source, 0x00) == expected && Scale(spec, source, 0xFF) == expected;
        ASSERT_TRUE(same) << Describe(spec) << ", aspect " << int(aspect);
    }
}

class MirrorRowsTest : public ::testing::Test {
protected:
    void TearDown() override { ScaleRows::SelectRowLevel(ScaleRows::BestRowLevel()); }
};

// The mirror rows write exactly the plain rows' bytes, and nothing outside their outputs, at every
// count around the vector steps (8, 16 and 32 elements, where the last step overlaps the one
// before) and at every alignment of input and output.
TEST_F(MirrorRowsTest, EveryLevelMirrorsAsThePlainRows) {
    std::mt19937 rng(23);
    const Bytes input = RandomFrame(rng, 2 * 5000 + 64);
    std::vector<std::size_t> counts;
    for (std::size_t n = 0; n <= 130; ++n) counts.push_back(n);
    for (std::size_t n : {255, 256, 257, 1023, 1920, 4099}) counts.push_back(n);
    for (ScaleRows::RowLevel level : ScaleRows::AvailableRowLevels()) {
        ASSERT_TRUE(ScaleRows::SelectRowLevel(level));
        const ScaleRows::RowKernels& rows = ScaleRows::Kernels();
        const ScaleRows::RowKernels& plain = ScaleRows::kPlainRows;
        for (std::size_t n : counts) {
            for (std::size_t shift = 0; shift < 32; shift += n > 300 ? 7 : 1) {
                const std::uint8_t* in = input.data() + shift;
                // Outputs of `bytes` bytes with guards around them: one at +32 + shift, a second at
                // +bytes + 96.
                const auto compare = [&](const char* row, auto run, std::size_t bytes) {
                    Bytes expected(2 * (bytes + 64), kGuardByte), got(expected);
                    run(plain, expected.data() + 32 + shift, expected.data() + bytes + 96);
                    run(rows, got.data() + 32 + shift, got.data() + bytes + 96);
                    ASSERT_EQ(got, expected) << ScaleRows::RowLevelName(level) << " " << row << ": " << n
                                             << " elements, shifted " << shift;
                };
                compare("mirrorBytes", [&](const auto& k, std::uint8_t* out, std::uint8_t*) { k.mirrorBytes(out, in, n); },
                        n);
                compare("mirrorPairs",
                        [&](const auto& k, std::uint8_t* out, std::uint8_t*) { k.mirrorPairs(out, in, n); }, 2 * n);
                compare("mirrorSplitPairs",
                        [&](const auto& k, std::uint8_t* u, std::uint8_t* v) { k.mirrorSplitPairs(u, v, in, n); }, n);
            }
        }
    }
}

}  // namespace
