// Frame scaler: the worked examples, the corner cases (odd sizes, sizes of 1, sizes of zero or
// below) and a randomized comparison with a plain implementation of the sampling rules, in every
// layout, the RGB bitmaps included; each with every level of row kernels this build and
// processor have, and the levels against each other.
#include "kernels/frame_scaler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "kernels/cpu_features.h"
#include "kernels/scale_rows.h"
#include "tests/kernels/scale_reference.h"
#include "tests/kernels/scale_test_support.h"
#include "tests/support/rgb_reference.h"

namespace {

using namespace ScaleTest;

Bytes Reference(const ScaleSpec& spec, const Bytes& source) { return ScaleReference::Render(spec, source.data()); }

class ScaleFrameTest : public AtEveryRowLevel {};
class ScaleFrameRgbTest : public AtEveryRowLevel {};
INSTANTIATE_TEST_SUITE_P(Rows, ScaleFrameTest, ::testing::ValuesIn(ScaleRows::AvailableRowLevels()), LevelName);
INSTANTIATE_TEST_SUITE_P(Rows, ScaleFrameRgbTest, ::testing::ValuesIn(ScaleRows::AvailableRowLevels()), LevelName);

TEST(ScaleSpecTest, NamedPartsLandInTheirFields) {
    const ScaleSpec base = ScaleSpec::For(ScaleMode::Nv12).WithSource({1, 2}).WithTarget({3, 4});
    const ScaleSpec spec = base.WithMode(ScaleMode::Yuy2).WithTarget({640, 480}).WithSource({1280, 720});
    EXPECT_EQ(base.mode, ScaleMode::Nv12);  // a With leaves the spec it is called on alone
    EXPECT_EQ(base.sourceWidth, 1);
    EXPECT_EQ(base.targetHeight, 4);
    EXPECT_EQ(spec.Source().width, 1280);
    EXPECT_EQ(spec.Target().height, 480);
    EXPECT_EQ(spec.mode, ScaleMode::Yuy2);
    EXPECT_EQ(spec.sourceWidth, 1280);
    EXPECT_EQ(spec.sourceHeight, 720);
    EXPECT_EQ(spec.targetWidth, 640);
    EXPECT_EQ(spec.targetHeight, 480);
    // Field order is part of the contract.
    const std::int32_t* fields = reinterpret_cast<const std::int32_t*>(&spec);
    EXPECT_EQ(fields[0], 2);
    EXPECT_EQ(fields[1], 1280);
    EXPECT_EQ(fields[4], 480);
}

TEST(ScaleSpecTest, TargetAndSourceBytes) {
    struct Case {
        ScaleMode mode;
        int w, h;
        std::size_t bytes;
    } cases[] = {
        {ScaleMode::Nv12, 1920, 1080, 3110400}, {ScaleMode::I420, 1920, 1080, 3110400},
        {ScaleMode::Yuy2, 1920, 1080, 4147200}, {ScaleMode::Nv12, 3, 3, 9 + 2},
        {ScaleMode::I420, 3, 3, 9 + 2},         {ScaleMode::Yuy2, 3, 3, 18},
        {ScaleMode::Nv12, 1, 1, 1},             {ScaleMode::I420, 5, 1, 5},
        {ScaleMode::Nv12, 0, 4, 0},             {ScaleMode::Yuy2, 4, -2, 0},
        {ScaleMode::Rgb24, 1920, 1080, 6220800}, {ScaleMode::Rgb32, 1920, 1080, 8294400},
        {ScaleMode::Rgb24, 5, 3, 16 * 3},       {ScaleMode::Rgb24, 2, 2, 8 * 2},
        {ScaleMode::Rgb32, 3, 1, 12},           {ScaleMode::Rgb24, 0, 2, 0},
        {ScaleMode(5), 4, 4, 0},                {ScaleMode(-1), 4, 4, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ScaleTargetBytes(c.mode, c.w, c.h), c.bytes) << int(c.mode) << " " << c.w << "x" << c.h;
    }
    EXPECT_EQ(ScaleSourceBytes(1280, 720), 1382400u);
    EXPECT_EQ(ScaleSourceBytes(3, 3), 13u);
    EXPECT_EQ(ScaleSourceBytes(1, 1), 1u);
    EXPECT_EQ(ScaleSourceBytes(0, 10), 0u);
    EXPECT_EQ(ScaleSourceBytes(10, -1), 0u);
    if (sizeof(std::size_t) == 4) {
        // Pictures no 32-bit process can hold are refused rather than wrapped around.
        EXPECT_EQ(ScaleTargetBytes(ScaleMode::Yuy2, 65536, 16384), 0u);
        EXPECT_EQ(ScaleSourceBytes(65536, 65536), 0u);
    }
}

TEST_P(ScaleFrameTest, EqualSizeNv12CopiesTheFrameUnchanged) {
    std::mt19937 rng(1);
    const Bytes source = RandomFrame(rng, ScaleSourceBytes(1920, 1080));
    const Bytes out = Scale(Spec(ScaleMode::Nv12, 1920, 1080, 1920, 1080), source);
    ASSERT_EQ(out.size(), 3110400u);
    EXPECT_TRUE(out == source);
}

TEST_P(ScaleFrameTest, EqualSizeI420SplitsTheChromaPairs) {
    const Bytes source = {0, 1, 2, 3, 4, 5, 6, 7, 10, 20, 11, 21};
    const Bytes out = Scale(Spec(ScaleMode::I420, 4, 2, 4, 2), source);
    EXPECT_EQ(out, (Bytes{0, 1, 2, 3, 4, 5, 6, 7, 10, 11, 20, 21}));
}

TEST_P(ScaleFrameTest, EqualSizeYuy2RepeatsEachChromaRowForTwoRows) {
    // 2 x 4: luma 0..7, chroma rows (100, 101) and (102, 103).
    const Bytes out = Scale(Spec(ScaleMode::Yuy2, 2, 4, 2, 4), Numbered(2, 4));
    EXPECT_EQ(out, (Bytes{0, 100, 1, 101, 2, 100, 3, 101, 4, 102, 5, 103, 6, 102, 7, 103}));
}

TEST_P(ScaleFrameTest, HalvingTakesEveryOtherSample) {
    // 4 x 4 luma 0..15; chroma rows (100..103) and (104..107).
    const Bytes out = Scale(Spec(ScaleMode::Nv12, 2, 2, 4, 4), Numbered(4, 4));
    EXPECT_EQ(out, (Bytes{0, 2, 8, 10, 100, 101}));
}

TEST_P(ScaleFrameTest, DoublingRepeatsEachSampleInABlock) {
    const Bytes out = Scale(Spec(ScaleMode::Nv12, 4, 4, 2, 2), Numbered(2, 2));
    EXPECT_EQ(out, (Bytes{0, 0, 1, 1, 0, 0, 1, 1, 2, 2, 3, 3, 2, 2, 3, 3,  // luma
                          100, 101, 100, 101, 100, 101, 100, 101}));     // chroma
}

TEST_P(ScaleFrameTest, UpscaleTo1080pYuy2FillsExactlyTheTarget) {
    std::mt19937 rng(2);
    const ScaleSpec spec = Spec(ScaleMode::Yuy2, 1920, 1080, 1280, 720);
    const Bytes source = RandomFrame(rng, ScaleSourceBytes(1280, 720));
    const Bytes first = Scale(spec, source, 0x00);
    ASSERT_EQ(first.size(), 4147200u);
    // Every target byte is written: two different fills give the same picture.
    EXPECT_TRUE(first == Scale(spec, source, 0xFF));
    EXPECT_TRUE(first == Reference(spec, source));
}

TEST_P(ScaleFrameTest, InvalidSizesOrModeWriteNothing) {
    const Bytes source(64, 7);
    const ScaleSpec cases[] = {
        Spec(ScaleMode::Nv12, 0, 4, 4, 4),  Spec(ScaleMode::I420, 4, 0, 4, 4),
        Spec(ScaleMode::Yuy2, -4, 4, 4, 4), Spec(ScaleMode::Nv12, 4, 4, 0, 4),
        Spec(ScaleMode::Yuy2, 4, 4, 4, -2), Spec(ScaleMode::I420, 4, 4, -4, -4),
        Spec(ScaleMode::Rgb24, 4, -1, 4, 4), Spec(ScaleMode::Rgb32, 4, 4, 4, 0),
        Spec(ScaleMode(5), 4, 4, 4, 4),     Spec(ScaleMode(-1), 4, 4, 2, 2),
    };
    for (const ScaleSpec& spec : cases) {
        Bytes out(64, kGuardByte);
        ScaleFrame(spec, out.data(), source.data());
        EXPECT_EQ(std::count(out.begin(), out.end(), kGuardByte), 64)
            << int(spec.mode) << " " << spec.targetWidth << "x" << spec.targetHeight << " from "
            << spec.sourceWidth << "x" << spec.sourceHeight;
    }
}

TEST_P(ScaleFrameTest, SourceWithoutChromaGivesNeutralChroma) {
    // A 5 x 1 source has no chroma row; a 1 x 4 source no chroma pair.
    for (const auto& [sw, sh] : {std::pair{5, 1}, std::pair{1, 4}}) {
        const Bytes source = Numbered(sw, sh);
        const Bytes nv12 = Scale(Spec(ScaleMode::Nv12, 4, 2, sw, sh), source);
        EXPECT_EQ(Bytes(nv12.begin() + 8, nv12.end()), (Bytes{128, 128, 128, 128}));
        const Bytes yuy2 = Scale(Spec(ScaleMode::Yuy2, 2, 2, sw, sh), source);
        for (std::size_t k = 1; k < yuy2.size(); k += 2) EXPECT_EQ(yuy2[k], 128) << k;
    }
}

TEST_P(ScaleFrameTest, TargetOfWidthOrHeightOneSamplesTheFirstChroma) {
    // YUY2 divides by dh / 2 and dw / 2, which are 0 here: chroma row and pair 0 are used.
    const Bytes source = Numbered(4, 4);  // chroma rows (100..103), (104..107)
    EXPECT_EQ(Scale(Spec(ScaleMode::Yuy2, 1, 1, 4, 4), source), (Bytes{0, 100}));
    EXPECT_EQ(Scale(Spec(ScaleMode::Yuy2, 1, 3, 4, 4), source),
              (Bytes{0, 100, 4, 101, 8, 104}));  // selector runs on across rows
    EXPECT_EQ(Scale(Spec(ScaleMode::Yuy2, 2, 1, 4, 4), source), (Bytes{0, 100, 2, 101}));
    EXPECT_EQ(Scale(Spec(ScaleMode::Nv12, 1, 1, 4, 4), source), (Bytes{0}));
}

TEST_P(ScaleFrameTest, OddSizesClampChromaToTheLastSourcePair) {
    // 3 x 3 has one chroma row with one pair (bytes 9, 10; byte 11 is the row's padding).
    const Bytes source = Numbered(3, 3);
    // Doubling to 6 x 6 asks for chroma row 1 and pair 1, which do not exist.
    const Bytes nv12 = Scale(Spec(ScaleMode::Nv12, 6, 6, 3, 3), source);
    for (std::size_t k = 36; k < nv12.size(); k += 2) {
        EXPECT_EQ(nv12[k], 100) << k;
        EXPECT_EQ(nv12[k + 1], 101) << k;
    }
    // Equal odd size in I420: one U and one V byte, V right after U.
    EXPECT_EQ(Scale(Spec(ScaleMode::I420, 3, 3, 3, 3), source),
              (Bytes{0, 1, 2, 3, 4, 5, 6, 7, 8, 100, 101}));
}

// The BT.601 limited-range values at the ends of the scale and of each chroma axis, in a 2 x 2
// picture per colour (one chroma pair for all four pixels).
TEST_P(ScaleFrameRgbTest, ConvertsTheLimitedRangeEndpoints) {
    struct Case {
        const char* name;
        std::uint8_t y, u, v;
        Bytes bgr;
    } cases[] = {
        {"black", 16, 128, 128, {0, 0, 0}},
        {"white", 235, 128, 128, {255, 255, 255}},
        {"below black", 0, 128, 128, {0, 0, 0}},
        {"above white", 255, 128, 128, {255, 255, 255}},
        {"mid grey", 126, 128, 128, {128, 128, 128}},
        {"red", 81, 90, 240, {0, 0, 255}},
        {"green", 145, 54, 34, {1, 255, 0}},  // BT.601's rounded green is a shade off pure
        {"blue", 41, 240, 110, {255, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes source = {c.y, c.y, c.y, c.y, c.u, c.v};
        const Bytes rgb24 = Scale(Spec(ScaleMode::Rgb24, 2, 2, 2, 2), source);
        // Two rows of 6 bytes, each padded to 8 with zeros.
        const Bytes row = {c.bgr[0], c.bgr[1], c.bgr[2], c.bgr[0], c.bgr[1], c.bgr[2], 0, 0};
        Bytes both = row;
        both.insert(both.end(), row.begin(), row.end());
        EXPECT_EQ(rgb24, both);
        const Bytes rgb32 = Scale(Spec(ScaleMode::Rgb32, 2, 2, 2, 2), source);
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(Bytes(rgb32.begin() + 4 * k, rgb32.begin() + 4 * k + 3), c.bgr) << k;
            EXPECT_EQ(rgb32[std::size_t(4 * k + 3)], 255) << k;
        }
    }
}

TEST_P(ScaleFrameRgbTest, StoresTheBottomRowFirstWithEachRowsOwnChroma) {
    // 2 x 4: luma rows 16, 50, 100, 235 (two pixels each); chroma row 0 neutral, row 1 blueish.
    const Bytes source = {16, 16, 50, 50, 100, 100, 235, 235, 128, 128, 200, 128};
    const Bytes out = Scale(Spec(ScaleMode::Rgb32, 2, 4, 2, 4), source);
    ASSERT_EQ(out.size(), 32u);
    const std::uint8_t lumaOfMemoryRow[4] = {235, 100, 50, 16};  // memory row 0 is picture row 3
    for (int memoryRow = 0; memoryRow < 4; ++memoryRow) {
        std::uint8_t expected[3];
        VcamTest::ReferenceBgr(lumaOfMemoryRow[memoryRow], memoryRow < 2 ? 200 : 128, 128, expected);
        for (int px = 0; px < 2; ++px) {
            const std::size_t at = std::size_t(memoryRow * 8 + px * 4);
            EXPECT_EQ(Bytes(out.begin() + std::ptrdiff_t(at), out.begin() + std::ptrdiff_t(at) + 3),
                      Bytes(expected, expected + 3))
                << memoryRow << " " << px;
        }
    }
}

// Many sizes, odd and even, up and down, each mode, with two fills (so unwritten bytes show),
// against the plain rules.
TEST_P(ScaleFrameTest, MatchesThePlainRulesOnRandomSizes) {
    std::mt19937 rng(20261222);
    auto size = [&](int most) { return 1 + int(rng() % unsigned(most)); };
    for (int round = 0; round < 1500; ++round) {
        const ScaleMode mode = ScaleMode(round % 5);
        int sw, sh, dw, dh;
        switch (round % 5) {
            case 0: sw = dw = size(40); sh = dh = size(40); break;              // equal
            case 1: sw = size(16); sh = size(16); dw = size(80); dh = size(80); break;  // up
            case 2: sw = size(120); sh = size(120); dw = size(24); dh = size(24); break;  // down
            case 3: sw = 2 * size(150); sh = 2 * size(60); dw = 2 * size(150); dh = 2 * size(60); break;
            default: sw = size(300); sh = size(8); dw = size(300); dh = size(8); break;  // wide rows
        }
        const ScaleSpec spec = Spec(mode, dw, dh, sw, sh);
        const Bytes source = RandomFrame(rng, ScaleSourceBytes(sw, sh));
        const Bytes expected = Reference(spec, source);
        const Bytes a = Scale(spec, source, 0x00);
        const Bytes b = Scale(spec, source, 0xFF);
        const bool same = a == expected && b == expected;
        EXPECT_TRUE(same) << "mode " << int(mode) << ": " << sw << "x" << sh << " -> " << dw << "x" << dh;
        if (!same) break;
    }
}

// Column positions are walked in fixed point up to 65536 target columns and by quotient and
// remainder beyond; both must give the truncated positions exactly, right up to the limit.
TEST_P(ScaleFrameTest, MatchesThePlainRulesOnVeryWideRows) {
    std::mt19937 rng(3);
    const int widths[][2] = {{65535, 65536}, {65536, 65535}, {40000, 65536}, {3, 65536},
                             {70001, 65537}, {1234, 100003}, {140001, 70000}, {65537, 2}};
    for (const auto& w : widths) {
        for (int m = 0; m < 5; ++m) {
            const ScaleSpec spec = Spec(ScaleMode(m), w[1], 3, w[0], 4);
            const Bytes source = RandomFrame(rng, ScaleSourceBytes(w[0], 4));
            EXPECT_TRUE(Scale(spec, source) == Reference(spec, source))
                << "mode " << m << ": " << w[0] << " -> " << w[1] << " columns";
        }
    }
}

// The sizes the camera meets in practice, including the ones the benchmarks time.
TEST_P(ScaleFrameTest, MatchesThePlainRulesOnVideoSizes) {
    std::mt19937 rng(7);
    const int sizes[][2] = {{1920, 1080}, {1280, 720}, {640, 480}, {320, 240}, {1366, 768}};
    for (const auto& from : sizes) {
        const Bytes source = RandomFrame(rng, ScaleSourceBytes(from[0], from[1]));
        for (const auto& to : sizes) {
            for (int m = 0; m < 5; ++m) {
                const ScaleSpec spec = Spec(ScaleMode(m), to[0], to[1], from[0], from[1]);
                EXPECT_TRUE(Scale(spec, source) == Reference(spec, source))
                    << "mode " << m << ": " << from[0] << "x" << from[1] << " -> " << to[0] << "x" << to[1];
            }
        }
    }
}

// Each level against the plain rows on one picture: the plain bytes, then every level's into a
// destination `offset` bytes into its buffer. False (and a failure naming the case) at the first
// level that differs.
bool LevelsWriteThePlainBytes(const ScaleSpec& spec, const Bytes& source, std::size_t offset = 0) {
    using ScaleRows::RowLevel;
    EXPECT_TRUE(ScaleRows::SelectRowLevel(RowLevel::Plain));
    const Bytes plain = Scale(spec, source);
    for (RowLevel level : ScaleRows::AvailableRowLevels()) {
        EXPECT_TRUE(ScaleRows::SelectRowLevel(level));
        if (Scale(spec, source, 0xFF, offset) != plain) {
            ADD_FAILURE() << ScaleRows::RowLevelName(level) << ", mode " << int(spec.mode) << ", aspect "
                          << int(spec.options.aspect) << (spec.options.mirror ? ", mirrored" : "")
                          << (spec.options.filter == ScaleFilter::Smooth ? ", smooth" : "") << ": "
                          << spec.sourceWidth << "x" << spec.sourceHeight << " -> " << spec.targetWidth << "x"
                          << spec.targetHeight << ", destination at +" << offset;
            return false;
        }
    }
    return true;
}

class RowLevelsTest : public ::testing::Test {
protected:
    void TearDown() override { ScaleRows::SelectRowLevel(ScaleRows::BestRowLevel()); }
};

// The plain rows are every other level's reference: each level writes the same bytes as they
// do, in every mode with each of the options, at the video sizes, at the largest widths and heights a producer may send,
// across the widths where wide steps end and tails begin, at equal sizes (whole-plane copies,
// splits and packs) as well as scaled, on both sides of the widest column table, and on rows
// past the fixed-point walk's limit.
TEST_F(RowLevelsTest, EveryLevelWritesThePlainRowsBytes) {
    using ScaleRows::RowLevel;
    const std::vector<RowLevel> levels = ScaleRows::AvailableRowLevels();
    ASSERT_FALSE(levels.empty());
    ASSERT_EQ(levels.front(), RowLevel::Plain);
#if defined(__i386__) || defined(__x86_64__)
    // Every x86 processor these builds run on has SSE2: without it the comparison proves nothing.
    ASSERT_GE(levels.size(), 2u);
    ASSERT_TRUE(ScaleRows::SelectRowLevel(RowLevel::Sse2));
    EXPECT_NE(ScaleRows::Kernels().splitPairs, ScaleRows::kPlainRows.splitPairs);
#endif
    EXPECT_FALSE(ScaleRows::SelectRowLevel(RowLevel(99)));
    std::string compared;
    for (RowLevel level : levels) compared += std::string(" ") + ScaleRows::RowLevelName(level);
    std::printf("row levels compared:%s\n", compared.c_str());

    struct Sizes {
        int sw, sh, dw, dh;
    };
    std::vector<Sizes> sizes = {
        {1920, 1080, 1920, 1080}, {1280, 720, 1280, 720}, {1280, 720, 1920, 1080},
        {1920, 1080, 1280, 720},  {640, 480, 1920, 1080}, {1366, 768, 1280, 720},
        {3840, 2160, 3840, 2160}, {16384, 2, 16384, 2},   {2, 16384, 2, 16384},
        {16384, 4, 1920, 3},      {1, 1, 1, 1},           {2, 2, 2, 2},
        {2, 2, 3, 3},             {5000, 3, 4096, 5},     {8191, 3, 4097, 5},
        {65535, 4, 65536, 3},     {70001, 4, 65537, 3},   {140001, 3, 70000, 2},
        {3840, 2160, 1920, 1080}, {1920, 1080, 3840, 2160}, {2049, 5, 2048, 3},  {1920, 1080, 640, 360},
    };
    std::mt19937 rng(20261224);
    auto side = [&](int most) { return 1 + int(rng() % unsigned(most)); };
    for (int round = 0; round < 400; ++round) {
        // Widths around the 8, 16 and 32 element steps and the 1024-byte pieces, heights that
        // make runs of repeated rows.
        sizes.push_back({side(700), side(12), side(700), side(24)});
    }
    for (int round = 0; round < 100; ++round) {
        // Equal, even sizes: the whole-plane rows, with widths that are no multiple of 32.
        const int w = 2 * side(350), h = 2 * side(6);
        sizes.push_back({w, h, w, h});
    }
    // Each size and layout with one of the options in turn: plain, mirrored, fitted and mirrored,
    // filled, smooth, smooth and mirrored, smooth and fitted.
    const ScaleOptions options[] = {{},
                                    {ScaleAspect::Stretch, ScaleFilter::Nearest, true},
                                    {ScaleAspect::Fit, ScaleFilter::Nearest, true},
                                    {ScaleAspect::Fill},
                                    {ScaleAspect::Stretch, ScaleFilter::Smooth},
                                    {ScaleAspect::Stretch, ScaleFilter::Smooth, true},
                                    {ScaleAspect::Fit, ScaleFilter::Smooth}};
    constexpr int kOptions = int(sizeof(options) / sizeof(options[0]));
    int turn = 0;
    for (const Sizes& z : sizes) {
        const Bytes source = RandomFrame(rng, ScaleSourceBytes(z.sw, z.sh));
        for (int m = 0; m < 5; ++m) {
            const ScaleSpec spec = Spec(ScaleMode(m), z.dw, z.dh, z.sw, z.sh).WithOptions(options[turn++ % kOptions]);
            if (!LevelsWriteThePlainBytes(spec, source)) break;
        }
    }
}

// The streaming rows start their aligned stores after a lead that depends on the destination's
// address, and fall back where no lead aligns every output: every address modulo 32, at equal
// sizes (where they run), with rows shorter and longer than a lead, and planes long enough for
// the string copy. The mirror and smooth rows store in steps of 16 and 32 bytes, some overlapping
// the step before: every address for them too, at equal sizes and scaled (up, down, 2:1).
TEST_F(RowLevelsTest, EveryLevelWritesThePlainRowsBytesAtAnyDestinationAddress) {
    std::mt19937 rng(7);
    const int sizes[][4] = {{2, 2, 2, 2},     {30, 2, 30, 2},  {66, 4, 66, 4},  {198, 6, 198, 6},
                            {640, 2, 640, 2}, {128, 128, 128, 128}, {66, 4, 130, 9}, {198, 6, 90, 3},
                            {260, 8, 130, 4}};
    const ScaleOptions options[] = {{},
                                    {ScaleAspect::Stretch, ScaleFilter::Nearest, true},
                                    {ScaleAspect::Stretch, ScaleFilter::Smooth},
                                    {ScaleAspect::Fit, ScaleFilter::Smooth, true}};
    for (const auto& z : sizes) {
        const Bytes source = RandomFrame(rng, ScaleSourceBytes(z[0], z[1]));
        for (int m = 0; m < 5; ++m) {
            for (const ScaleOptions& chosen : options) {
                const ScaleSpec spec = Spec(ScaleMode(m), z[2], z[3], z[0], z[1]).WithOptions(chosen);
                for (std::size_t offset = 0; offset < 32; ++offset) {
                    if (!LevelsWriteThePlainBytes(spec, source, offset)) break;
                }
            }
        }
    }
}

// The whole-plane copy of every level, on its own: lengths on both sides of every vector step and
// of the string copy's threshold, at every destination address modulo 64 and at source addresses
// with and without the destination's alignment; exactly the source's bytes, nothing outside them
// written, and (in the sanitizer build) nothing read past the source's end.
TEST_F(RowLevelsTest, EveryLevelsCopyMovesExactlyTheBytes) {
    const std::size_t from = ScaleRows::kStringCopyFrom;
    const std::size_t counts[] = {1,   15,  16,  31,  32,       33,   63,       64,
                                  127, 128, 129, 255, from - 1, from, from + 1, from + 127,
                                  3 * from + 61};
    const std::size_t sourceOffsets[] = {0, 1, 17, 32};
    std::mt19937 rng(64);
    for (ScaleRows::RowLevel level : ScaleRows::AvailableRowLevels()) {
        ASSERT_TRUE(ScaleRows::SelectRowLevel(level));
        const auto copy = ScaleRows::Kernels().copyBytes;
        for (std::size_t count : counts) {
            for (std::size_t at : sourceOffsets) {
                const Bytes source = RandomFrame(rng, at + count);
                for (std::size_t offset = 0; offset < 64; ++offset) {
                    Bytes out(kGuard + offset + count + kGuard, kGuardByte);
                    copy(out.data() + kGuard + offset, source.data() + at, count);
                    const auto first = out.begin() + std::ptrdiff_t(kGuard + offset);
                    const bool copied = std::equal(source.begin() + std::ptrdiff_t(at), source.end(), first);
                    const bool guarded =
                        std::all_of(out.begin(), first, [](std::uint8_t b) { return b == kGuardByte; }) &&
                        std::all_of(first + std::ptrdiff_t(count), out.end(), [](std::uint8_t b) { return b == kGuardByte; });
                    if (!copied || !guarded) {
                        FAIL() << ScaleRows::RowLevelName(level) << ": " << count << " bytes from +" << at << " to +"
                               << offset << (copied ? "" : " copied wrong") << (guarded ? "" : " written outside");
                    }
                }
            }
        }
    }
}

// The vector rows split the conversion's products and fold its constants so that every step fits
// 16-bit lanes: every level converts every (Y, U, V) as the plain row does, in both pixel sizes.
// Pair m of a row takes (U, V) = index m of the block, and the luma rows shift through all 256
// values, so that each pair meets every Y on an even and on an odd pixel.
TEST_F(RowLevelsTest, EveryLevelConvertsEverySampleAsThePlainRow) {
    constexpr int kPixels = 256;
    Bytes luma(kPixels), pairs(kPixels), plain(kPixels * 4), converted(kPixels * 4);
    for (ScaleRows::RowLevel level : ScaleRows::AvailableRowLevels()) {
        if (level == ScaleRows::RowLevel::Plain) continue;
        ASSERT_TRUE(ScaleRows::SelectRowLevel(level));
        const ScaleRows::RowKernels& rows = ScaleRows::Kernels();
        for (int block = 0; block < 65536 / (kPixels / 2); ++block) {
            for (int m = 0; m < kPixels / 2; ++m) {
                const int index = block * (kPixels / 2) + m;
                pairs[std::size_t(2 * m)] = std::uint8_t(index & 255);
                pairs[std::size_t(2 * m + 1)] = std::uint8_t(index >> 8);
            }
            for (int shift = 0; shift < 256; shift += 2) {
                for (int k = 0; k < kPixels; ++k) luma[std::size_t(k)] = std::uint8_t(k + shift);
                for (int bytesPerPixel : {3, 4}) {
                    ScaleRows::kPlainRows.convertNv12Row(luma.data(), pairs.data(), kPixels, plain.data(), bytesPerPixel);
                    rows.convertNv12Row(luma.data(), pairs.data(), kPixels, converted.data(), bytesPerPixel);
                    if (converted != plain) {
                        FAIL() << ScaleRows::RowLevelName(level) << ", " << bytesPerPixel << " bytes a pixel: block "
                               << block << ", luma shifted by " << shift;
                    }
                }
            }
        }
    }
}

// The AVX2 rows are offered exactly where the processor and the system run them, and then
// replace the rows they do better.
TEST_F(RowLevelsTest, Avx2RowsRunWhereTheProcessorHasThem) {
#if defined(__i386__) || defined(__x86_64__)
    using ScaleRows::RowLevel;
    const std::vector<RowLevel> levels = ScaleRows::AvailableRowLevels();
    const bool listed = std::find(levels.begin(), levels.end(), RowLevel::Avx2) != levels.end();
    const bool has = CpuFeatures::HasAvx2(CpuFeatures::ReadX86Registers());
    EXPECT_EQ(listed, has);
    if (!has) GTEST_SKIP() << "this processor or system has no AVX2: the AVX2 rows are not compared";
    EXPECT_NE(ScaleRows::BestRowLevel(), RowLevel::Avx2Streaming);  // only when asked for
    ASSERT_TRUE(ScaleRows::SelectRowLevel(RowLevel::Sse2));
    const ScaleRows::RowKernels sse2 = ScaleRows::Kernels();
    ASSERT_TRUE(ScaleRows::SelectRowLevel(RowLevel::Avx2));
    EXPECT_NE(ScaleRows::Kernels().copyBytes, sse2.copyBytes);
    EXPECT_NE(ScaleRows::Kernels().packPairs, sse2.packPairs);
    EXPECT_NE(ScaleRows::Kernels().convertNv12Row, sse2.convertNv12Row);
    ASSERT_TRUE(ScaleRows::SelectRowLevel(RowLevel::Avx2Streaming));
    EXPECT_NE(ScaleRows::Kernels().copyBytes, sse2.copyBytes);
#else
    GTEST_SKIP() << "no x86 processor: there are no AVX2 rows";
#endif
}

// The AVX-512 rows are offered exactly where the processor has AVX-512 with the byte permutes and
// the system keeps the ZMM state, and replace the AVX2 rows' RGB conversion, keeping the rest.
TEST_F(RowLevelsTest, Avx512RowsRunWhereTheProcessorAndTheSystemHaveThem) {
#if defined(__i386__) || defined(__x86_64__)
    using ScaleRows::RowLevel;
    const std::vector<RowLevel> levels = ScaleRows::AvailableRowLevels();
    const bool listed = std::find(levels.begin(), levels.end(), RowLevel::Avx512) != levels.end();
    const bool has = CpuFeatures::HasAvx512Vbmi(CpuFeatures::ReadX86Registers());
    EXPECT_EQ(listed, has);
    if (!has) GTEST_SKIP() << "this processor or system has no AVX-512 with VBMI: the AVX-512 rows are not compared";
    ASSERT_TRUE(ScaleRows::SelectRowLevel(RowLevel::Avx2));
    const ScaleRows::RowKernels avx2 = ScaleRows::Kernels();
    ASSERT_TRUE(ScaleRows::SelectRowLevel(RowLevel::Avx512));
    const ScaleRows::RowKernels& avx512 = ScaleRows::Kernels();
    EXPECT_NE(avx512.convertNv12Row, avx2.convertNv12Row);
    EXPECT_EQ(avx512.copyBytes, avx2.copyBytes);
    EXPECT_EQ(avx512.splitPairs, avx2.splitPairs);
    EXPECT_EQ(avx512.packPairs, avx2.packPairs);
#else
    GTEST_SKIP() << "no x86 processor: there are no AVX-512 rows";
#endif
}

// The string copy is offered exactly where the processor reports ERMS, with or without AVX2, and
// is chosen there by itself. It builds on the best vector level and changes only its whole-plane
// copy (the split, the pack and the RGB conversion stay the vector rows').
TEST_F(RowLevelsTest, StringCopyRunsWhereTheProcessorReportsErms) {
#if defined(__i386__) || defined(__x86_64__)
    using ScaleRows::RowLevel;
    const CpuFeatures::X86Registers registers = CpuFeatures::ReadX86Registers();
    const std::vector<RowLevel> levels = ScaleRows::AvailableRowLevels();
    const bool listed = std::find(levels.begin(), levels.end(), RowLevel::Erms) != levels.end();
    const bool has = CpuFeatures::HasErms(registers);
    const RowLevel vectors = CpuFeatures::HasAvx512Vbmi(registers) ? RowLevel::Avx512
                             : CpuFeatures::HasAvx2(registers)    ? RowLevel::Avx2
                                                                  : RowLevel::Sse2;
    EXPECT_EQ(listed, has);
    EXPECT_EQ(ScaleRows::BestRowLevel(), has ? RowLevel::Erms : vectors);
    if (!has) GTEST_SKIP() << "this processor reports no ERMS: the string copy is not compared";
    ASSERT_TRUE(ScaleRows::SelectRowLevel(vectors));
    const ScaleRows::RowKernels below = ScaleRows::Kernels();
    ASSERT_TRUE(ScaleRows::SelectRowLevel(RowLevel::Erms));
    const ScaleRows::RowKernels& erms = ScaleRows::Kernels();
    EXPECT_NE(erms.copyBytes, below.copyBytes);
    EXPECT_EQ(erms.splitPairs, below.splitPairs);
    EXPECT_EQ(erms.packPairs, below.packPairs);
    EXPECT_EQ(erms.convertNv12Row, below.convertNv12Row);
    EXPECT_EQ(erms.gatherBytesAt, below.gatherBytesAt);
#else
    GTEST_SKIP() << "no x86 processor: there is no string copy";
#endif
}

}  // namespace
