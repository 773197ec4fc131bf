// The smooth filter: its taps along an axis, the pictures it gives (flat stays flat, a ramp
// interpolates, fine stripes no longer alias when 1080p becomes 720p), every layout, aspect and
// mirror against the plain rendering, at every level of row kernels; and the blend and filter rows
// of every level against the plain ones.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "kernels/frame_scaler.h"
#include "kernels/scale_filter_taps.h"
#include "kernels/scale_rows.h"
#include "tests/kernels/scale_reference.h"
#include "tests/kernels/scale_test_support.h"

namespace {

using namespace ScaleTest;
using ScaleFilterTaps::Axis;

constexpr ScaleMode kModes[] = {ScaleMode::Nv12, ScaleMode::I420, ScaleMode::Yuy2, ScaleMode::Rgb24, ScaleMode::Rgb32};

// The taps as (sample, weight) pairs.
std::vector<std::pair<std::int64_t, int>> TapsAt(const Axis& axis, std::int64_t k) {
    const ScaleFilterTaps::Taps taps = ScaleFilterTaps::TapsOf(axis, k);
    std::vector<std::pair<std::int64_t, int>> out;
    for (int t = 0; t < taps.count; ++t) out.push_back({taps.first + t, taps.weight[t]});
    return out;
}

TEST(ScaleFilterTapsTest, TapsOfCommonAxes) {
    using Taps = std::vector<std::pair<std::int64_t, int>>;
    struct Case {
        const char* name;
        Axis axis;
        std::int64_t k;
        Taps taps;
    } cases[] = {
        {"1:1", {720, 720, 720}, 5, {{5, 128}}},
        {"1080 -> 720, a box of 1.5", {1080, 720, 1080}, 0, {{0, 85}, {1, 43}}},
        {"1080 -> 720, the next", {1080, 720, 1080}, 1, {{1, 43}, {2, 85}}},
        {"2:1", {3840, 1920, 3840}, 7, {{14, 64}, {15, 64}}},
        {"3:1, the middle rounded down", {3, 1, 3}, 0, {{0, 43}, {1, 42}, {2, 43}}},
        {"4:1 chroma: four pairs", {1920, 480, 960}, 1, {{4, 32}, {5, 32}, {6, 32}, {7, 32}}},
        {"box cut at the plane's end", {5, 2, 2}, 0, {{0, 64}, {1, 64}}},
        {"box past the plane's end", {5, 2, 2}, 1, {{1, 128}}},
        {"720 -> 1080, centre before the first sample", {720, 1080, 720}, 0, {{0, 128}}},
        {"720 -> 1080, halfway", {720, 1080, 720}, 1, {{0, 64}, {1, 64}}},
        {"720 -> 1080", {720, 1080, 720}, 2, {{1, 107}, {2, 21}}},
        {"720 -> 1080, the last", {720, 1080, 720}, 1079, {{719, 128}}},
        {"2x, on a sample", {2, 6, 2}, 4, {{1, 128}}},
        {"one sample grown", {1, 4, 1}, 3, {{0, 128}}},
    };
    for (const Case& c : cases) EXPECT_EQ(TapsAt(c.axis, c.k), c.taps) << c.name;
}

// The scaler's taps are the rules' (tests/kernels/scale_reference.h tries every sample around each
// box) on axes of every kind, their weights sum to 128, and the most of them is what MostTaps says.
TEST(ScaleFilterTapsTest, TapsFollowTheRulesOnEveryAxis) {
    std::mt19937 rng(31);
    for (int round = 0; round < 3000; ++round) {
        const std::int64_t d = 1 + rng() % 300;
        const std::int64_t s = std::max<std::int64_t>(1, std::int64_t(rng() % (32 * d)) / (1 + rng() % 8));
        const std::int64_t samples = round % 2 ? s : std::max<std::int64_t>(1, s / 2);
        const Axis axis{s, d, samples};
        int most = 0;
        for (std::int64_t k = 0; k < d; ++k) {
            std::vector<std::pair<std::int64_t, int>> expected;
            int sum = 0;
            for (const ScaleReference::Tap& tap : ScaleReference::SmoothTaps(s, d, samples, k)) {
                expected.push_back({tap.sample, int(tap.weight)});
                sum += int(tap.weight);
            }
            // The scaler lists the taps it spans, a weight of 0 included (a box's sliver).
            std::vector<std::pair<std::int64_t, int>> got = TapsAt(axis, k);
            most = std::max(most, int(got.size()));
            got.erase(std::remove_if(got.begin(), got.end(), [](const auto& t) { return t.second == 0; }), got.end());
            expected.erase(std::remove_if(expected.begin(), expected.end(), [](const auto& t) { return t.second == 0; }),
                           expected.end());
            ASSERT_EQ(got, expected) << s << " -> " << d << " over " << samples << " samples, target " << k;
            ASSERT_EQ(sum, 128);
        }
        // The tables are made for the most taps a target sample has: not fewer, and for a box over
        // a plane as long as the axis (so that no box is cut) not more.
        ASSERT_LE(most, ScaleFilterTaps::MostTaps(axis)) << s << " -> " << d;
        if (samples == s && s > d) {
            ASSERT_EQ(most, ScaleFilterTaps::MostTaps(axis)) << s << " -> " << d;
        }
    }
}

class ScaleSmoothTest : public AtEveryRowLevel {};
INSTANTIATE_TEST_SUITE_P(Rows, ScaleSmoothTest, ::testing::ValuesIn(ScaleRows::AvailableRowLevels()), LevelName);

ScaleSpec Smooth(ScaleMode mode, int dw, int dh, int sw, int sh) {
    return Spec(mode, dw, dh, sw, sh).WithFilter(ScaleFilter::Smooth);
}

// At the same size every axis is 1:1: the nearest-neighbour picture, odd sizes included.
TEST_P(ScaleSmoothTest, EqualSizesGiveTheNearestPicture) {
    std::mt19937 rng(32);
    for (const auto& [w, h] : {std::pair{64, 36}, std::pair{1280, 720}, std::pair{7, 5}, std::pair{1, 3}}) {
        const Bytes source = RandomFrame(rng, ScaleSourceBytes(w, h));
        for (ScaleMode mode : kModes) {
            const ScaleSpec spec = Spec(mode, w, h, w, h);
            ASSERT_TRUE(Scale(spec.WithFilter(ScaleFilter::Smooth), source) == Scale(spec, source)) << Describe(spec);
        }
    }
}

// Weights summing to 128 keep a flat picture flat at any size, in every layout.
TEST_P(ScaleSmoothTest, FlatPictureStaysFlat) {
    Bytes source(ScaleSourceBytes(90, 60));
    std::fill(source.begin(), source.begin() + 90 * 60, std::uint8_t(81));
    for (std::size_t k = 90 * 60; k < source.size(); k += 2) source[k] = 90, source[k + 1] = 240;
    for (ScaleMode mode : kModes) {
        for (const auto& [dw, dh] : {std::pair{90, 60}, std::pair{37, 23}, std::pair{250, 131}, std::pair{20, 4}}) {
            const ScaleSpec spec = Smooth(mode, dw, dh, 90, 60);
            EXPECT_EQ(Scale(spec, source), Scale(Spec(mode, dw, dh, 90, 60), source)) << Describe(spec);
        }
    }
}

// Doubling a ramp interpolates at the targets' centres: a quarter and three quarters of the way.
TEST_P(ScaleSmoothTest, EnlargingInterpolatesBetweenSamples) {
    // 2 x 2 luma (0, 128 / 0, 128) and one pair: 4 x 2 takes the centres -0.25, 0.25, 0.75, 1.25.
    const Bytes source = {0, 128, 0, 128, 100, 200};
    const Bytes out = Scale(Smooth(ScaleMode::Nv12, 4, 2, 2, 2), source);
    EXPECT_EQ(out, (Bytes{0, 32, 96, 128, 0, 32, 96, 128, 100, 200, 100, 200}));
}

// Text 1080p high shown at 720p: a pattern of one-pixel stripes, which the nearest rules turn
// into full-contrast bands of doubled stripes (text shimmers as it moves), keeps under a third of
// its contrast through the box, and its mean brightness.
TEST_P(ScaleSmoothTest, FineStripesDoNotAliasFrom1080pTo720p) {
    for (const bool across : {true, false}) {
        Bytes source(ScaleSourceBytes(1920, 1080), 128);
        for (int i = 0; i < 1080; ++i) {
            for (int j = 0; j < 1920; ++j) source[std::size_t(i * 1920 + j)] = ((across ? j : i) % 2) ? 235 : 16;
        }
        const auto contrast = [](const Bytes& picture) {
            const auto [low, high] = std::minmax_element(picture.begin(), picture.begin() + 1280 * 720);
            return int(*high) - int(*low);
        };
        const Bytes nearest = Scale(Spec(ScaleMode::Nv12, 1280, 720, 1920, 1080), source);
        const Bytes smooth = Scale(Smooth(ScaleMode::Nv12, 1280, 720, 1920, 1080), source);
        EXPECT_EQ(contrast(nearest), 235 - 16);
        EXPECT_LE(contrast(smooth), (235 - 16) / 3) << (across ? "stripes across" : "stripes down");
        long long sum = 0;
        for (int k = 0; k < 1280 * 720; ++k) sum += smooth[std::size_t(k)];
        EXPECT_NEAR(double(sum) / (1280 * 720), (235 + 16) / 2.0, 1.0);
    }
}

// Sizes a sample apart: the boxes begin and end in slivers of samples, weights of 0 and 128 among
// them (1001 -> 1000 ends on a box of 1/1000 of a sample and then a whole one).
TEST_P(ScaleSmoothTest, NearlyEqualSizesAsThePlainRules) {
    std::mt19937 rng(38);
    for (const auto& [sw, dw] : {std::pair{1001, 1000}, std::pair{1000, 999}, std::pair{2049, 2048}, std::pair{999, 1000}}) {
        const Bytes source = RandomFrame(rng, ScaleSourceBytes(sw, 4));
        for (ScaleMode mode : kModes) {
            const ScaleSpec spec = Smooth(mode, dw, 3, sw, 4);
            ASSERT_TRUE(Scale(spec, source) == ScaleReference::Render(spec, source.data())) << Describe(spec);
        }
    }
}

// A picture reduced more than 32 times on an axis is sampled, not filtered.
TEST_P(ScaleSmoothTest, ReductionsBeyond32TimesTakeTheNearestSample) {
    std::mt19937 rng(33);
    const Bytes source = RandomFrame(rng, ScaleSourceBytes(700, 40));
    for (ScaleMode mode : kModes) {
        const ScaleSpec spec = Spec(mode, 20, 10, 700, 40);
        EXPECT_EQ(Scale(spec.WithFilter(ScaleFilter::Smooth), source), Scale(spec, source)) << Describe(spec);
    }
}

// Every layout, aspect and mirror, odd and even sizes, up and down on either axis, rows wider than
// a strip, into a target filled two ways beforehand, against the plain rendering.
TEST_P(ScaleSmoothTest, MatchesThePlainRulesSmooth) {
    std::mt19937 rng(20270106);
    const auto side = [&](int most) { return 1 + int(rng() % unsigned(most)); };
    for (int round = 0; round < 600; ++round) {
        const ScaleMode mode = kModes[round % 5];
        const bool small = round % 3 != 0;
        int sw = side(small ? 16 : 300), sh = side(small ? 16 : 24), dw = side(small ? 16 : 300), dh = side(small ? 16 : 24);
        if (round % 40 == 0) sw = 2000 + side(3000), dw = 1025 + side(2000), sh = 3, dh = 2;  // several strips
        if (round % 40 == 20) sw = 1920, sh = 18, dw = 1280, dh = 12;
        if (round % 10 == 5) sw = 2 * dw + (round / 10) % 2, sh = 2 * dh;  // halved, odd sources too
        const ScaleSpec spec =
            Smooth(mode, dw, dh, sw, sh).WithAspect(ScaleAspect(round / 5 % 3)).WithMirror(round / 15 % 2 != 0);
        const Bytes source = RandomFrame(rng, ScaleSourceBytes(sw, sh));
        const Bytes expected = ScaleReference::Render(spec, source.data());
        const bool same = Scale(spec, source, 0x00) == expected && Scale(spec, source, 0xFF) == expected;
        ASSERT_TRUE(same) << Describe(spec) << ", aspect " << int(spec.options.aspect)
                          << (spec.options.mirror ? ", mirrored" : "");
    }
}

class FilterRowsTest : public ::testing::Test {
protected:
    void TearDown() override { ScaleRows::SelectRowLevel(ScaleRows::BestRowLevel()); }
};

// `taps` weights of 128ths summing to 128.
Bytes Weights(std::mt19937& rng, int taps) {
    Bytes weights(std::size_t(taps), 0);
    for (int left = 128; left > 0;) {
        const int w = std::min(left, 1 + int(rng() % 128));
        weights[rng() % std::size_t(taps)] += std::uint8_t(w);
        left -= w;
    }
    return weights;
}

// Runs `row` with the plain rows and with every other level into outputs of `bytes` bytes between
// guards, and compares: the same bytes, nothing written outside.
template <class Row>
void EveryLevelAsPlain(const char* name, std::size_t bytes, std::size_t shift, Row row) {
    Bytes expected(bytes + 96, kGuardByte);
    row(ScaleRows::kPlainRows, expected.data() + 32 + shift);
    for (ScaleRows::RowLevel level : ScaleRows::AvailableRowLevels()) {
        ASSERT_TRUE(ScaleRows::SelectRowLevel(level));
        Bytes got(bytes + 96, kGuardByte);
        row(ScaleRows::Kernels(), got.data() + 32 + shift);
        ASSERT_TRUE(got == expected) << ScaleRows::RowLevelName(level) << " " << name << ": " << bytes
                                     << " bytes, shifted " << shift;
    }
}

std::vector<std::size_t> Counts() {
    std::vector<std::size_t> counts;
    for (std::size_t n = 0; n <= 100; ++n) counts.push_back(n);
    for (std::size_t n : {127, 128, 129, 255, 256, 257, 1023, 1024, 4096}) counts.push_back(n);
    return counts;
}

// Blends of 1 to kMaxTaps rows, every sample value against every weight.
TEST_F(FilterRowsTest, EveryLevelBlendsRowsAsThePlainRow) {
    std::mt19937 rng(34);
    std::vector<Bytes> sources;
    for (int t = 0; t < ScaleFilterTaps::kMaxTaps; ++t) sources.push_back(RandomFrame(rng, 4096 + 64));
    sources[0].assign(sources[0].size(), 255);  // the largest sums
    sources[1].assign(sources[1].size(), 0);    // and the smallest
    for (std::size_t n : Counts()) {
        for (int taps : {2, 1, 3, 4, 5, ScaleFilterTaps::kMaxTaps}) {
            const std::size_t shift = rng() % 32;
            const Bytes weights = Weights(rng, taps);
            std::vector<const std::uint8_t*> rows;
            for (int t = 0; t < taps; ++t) rows.push_back(sources[std::size_t(t)].data() + rng() % 32);
            EveryLevelAsPlain("blendRows", n, shift, [&](const ScaleRows::RowKernels& k, std::uint8_t* out) {
                k.blendRows(out, rows.data(), weights.data(), taps, n);
            });
        }
    }
}

// Windows of 2 and 4 taps at random places within each group's 16 bytes, random weights (none of
// 128, as the windows hold them), the largest samples among them.
TEST_F(FilterRowsTest, EveryLevelFiltersByWindowsAsThePlainRow) {
    std::mt19937 rng(35);
    Bytes input = RandomFrame(rng, 8192);
    std::fill_n(input.begin() + 2000, 64, std::uint8_t(255));
    for (std::size_t n : Counts()) {
        for (int taps : {2, 4}) {
            const std::size_t perGroup = std::size_t(16 / taps), groups = (n + perGroup - 1) / perGroup;
            std::vector<std::uint32_t> base(groups + 1);
            Bytes at(16 * (groups + 1)), weight(16 * (groups + 1));
            for (std::size_t g = 0; g < groups; ++g) {
                base[g] = std::uint32_t(rng() % 4000);
                for (std::size_t o = 0; o < perGroup; ++o) {
                    Bytes w = Weights(rng, taps);
                    std::uint8_t* slots = at.data() + 16 * g + o * std::size_t(taps);
                    for (int t = 0; t < taps; ++t) slots[t] = std::uint8_t(rng() % 16);
                    const auto alone = std::find(w.begin(), w.end(), std::uint8_t(128));
                    if (alone != w.end()) {  // a sample alone is 64 and 64 on the same byte
                        std::fill(w.begin(), w.end(), std::uint8_t(0));
                        w[0] = w[1] = 64;
                        slots[1] = slots[0];
                    }
                    std::copy(w.begin(), w.end(), weight.begin() + std::ptrdiff_t(16 * g + o * std::size_t(taps)));
                }
            }
            const ScaleRows::FilterWindows table{base.data(), at.data(), weight.data(), taps};
            EveryLevelAsPlain("filterWindows", n, rng() % 32, [&](const ScaleRows::RowKernels& k, std::uint8_t* out) {
                k.filterWindows(out, input.data(), table, n);
            });
        }
    }
}

// Spread taps, 1 to kMaxTaps, over bytes and over pairs.
TEST_F(FilterRowsTest, EveryLevelFiltersBySpreadTapsAsThePlainRow) {
    std::mt19937 rng(36);
    const Bytes input = RandomFrame(rng, 16384);
    for (std::size_t n : Counts()) {
        for (int taps : {1, 2, 3, 5, ScaleFilterTaps::kMaxTaps}) {
            for (int size : {1, 2}) {
                std::vector<std::uint32_t> start(n + 1);
                Bytes weight((n + 1) * std::size_t(taps));
                for (std::size_t j = 0; j < n; ++j) {
                    start[j] = std::uint32_t(rng() % 4000);
                    const Bytes w = Weights(rng, taps);
                    std::copy(w.begin(), w.end(), weight.begin() + std::ptrdiff_t(j * std::size_t(taps)));
                }
                const ScaleRows::FilterSpread table{start.data(), weight.data(), taps, size};
                EveryLevelAsPlain("filterSpread", n * std::size_t(size), rng() % 32,
                                  [&](const ScaleRows::RowKernels& k, std::uint8_t* out) {
                                      k.filterSpread(out, input.data(), table, n);
                                  });
            }
        }
    }
}

// Halving bytes and pairs, every count around the steps, every alignment of input and output.
TEST_F(FilterRowsTest, EveryLevelHalvesAsThePlainRow) {
    std::mt19937 rng(37);
    Bytes input = RandomFrame(rng, 4 * 4096 + 64);
    std::fill_n(input.begin(), 64, std::uint8_t(255));  // the largest sums
    for (std::size_t n : Counts()) {
        for (int size : {1, 2}) {
            const std::uint8_t* in = input.data() + (n % 2 ? 0 : rng() % 32);
            EveryLevelAsPlain("halveElements", n * std::size_t(size), rng() % 32,
                              [&](const ScaleRows::RowKernels& k, std::uint8_t* out) { k.halveElements(out, in, n, size); });
        }
    }
}

}  // namespace
