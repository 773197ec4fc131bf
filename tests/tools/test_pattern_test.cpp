// The producer's test pattern: it carries its frame number, the number survives the camera's
// nearest-neighbour scaling in every output layout, frames differ from one to the next, and a
// picture that is not a whole pattern frame is not taken for one.
#include "tools/producer/test_pattern.h"

#include "kernels/frame_scaler.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Render(std::uint32_t n, int w, int h) {
    Bytes frame(TestPatternFrameBytes(w, h), 0xEE);
    RenderTestPattern(n, w, h, frame.data());
    return frame;
}

bool Decode(const Bytes& nv12, int w, int h, std::uint32_t& n) {
    return DecodeTestPatternNumber(nv12.data(), w, h, 1, w, n);
}

TEST(TestPattern, CarriesItsFrameNumber) {
    for (std::uint32_t n : {0u, 1u, 2u, 12345u, 0x80000001u, 0xFFFFFFFEu, 0xFFFFFFFFu}) {
        const Bytes frame = Render(n, 320, 240);
        std::uint32_t decoded = 0;
        ASSERT_TRUE(Decode(frame, 320, 240, decoded)) << n;
        EXPECT_EQ(decoded, n);
    }
}

TEST(TestPattern, WritesExactlyOneFrameAndIsRepeatable) {
    const int w = 64, h = 36;
    Bytes a(TestPatternFrameBytes(w, h) + 16, 0xEE);
    RenderTestPattern(9, w, h, a.data());
    for (std::size_t k = TestPatternFrameBytes(w, h); k < a.size(); ++k) EXPECT_EQ(a[k], 0xEE);
    a.resize(TestPatternFrameBytes(w, h));
    EXPECT_EQ(a, Render(9, w, h));
}

TEST(TestPattern, ChangesOutsideTheCodeFromFrameToFrame) {
    const int w = 640, h = 360;
    const std::size_t codeBytes = static_cast<std::size_t>(w) * (h / 8);
    for (std::uint32_t n : {0u, 62u, 63u, 64u, 219u, 1000u}) {
        const Bytes a = Render(n, w, h), b = Render(n + 1, w, h);
        EXPECT_FALSE(std::equal(a.begin() + codeBytes, a.end(), b.begin() + codeBytes))
            << "frames " << n << " and " << n + 1 << " look alike below the code";
    }
}

TEST(TestPattern, BarsHaveTheirColoursAndTheRestIsNeutral) {
    const int w = 160, h = 96;
    const Bytes f = Render(3, w, h);
    const std::uint8_t* chroma = f.data() + w * h;
    // Chroma row 3 covers luma rows 6 and 7: inside the code band, neutral.
    EXPECT_EQ(chroma[3 * w], 128);
    // Chroma row 20 (luma row 40) lies in the bars: the first bar is white, the second yellow.
    EXPECT_EQ(f[40 * w], 235);
    EXPECT_EQ(chroma[20 * w + 0], 128);
    EXPECT_EQ(f[40 * w + w / 8], 210);
    EXPECT_EQ(chroma[20 * w + w / 8], 16);
    EXPECT_EQ(chroma[20 * w + w / 8 + 1], 146);
    // The last chroma row is in the ramp: neutral.
    EXPECT_EQ(chroma[(h / 2 - 1) * w + 10], 128);
}

TEST(TestPattern, NumberSurvivesNearestNeighbourScalingInEveryLayout) {
    struct Size {
        int w, h;
    };
    const Size sources[] = {{1920, 1080}, {1280, 720}, {640, 480}, {64, 32}};
    const Size targets[] = {{1920, 1080}, {3840, 2160}, {1280, 720}, {640, 480},
                            {320, 240},   {160, 90},    {64, 32},   {100, 50}};
    const ScaleMode modes[] = {ScaleMode::Nv12, ScaleMode::I420, ScaleMode::Yuy2};
    const std::uint32_t numbers[] = {0x5A5A5A5Au, 0xA5A5A5A5u, 7u};
    for (const Size& s : sources) {
        for (std::uint32_t n : numbers) {
            const Bytes source = Render(n, s.w, s.h);
            for (const Size& t : targets) {
                for (ScaleMode mode : modes) {
                    const ScaleSpec spec = ScaleSpec::For(mode).WithSource({s.w, s.h}).WithTarget({t.w, t.h});
                    Bytes out(ScaleTargetBytes(spec));
                    ScaleFrame(spec, out.data(), source.data());
                    const bool yuy2 = mode == ScaleMode::Yuy2;
                    std::uint32_t decoded = 0;
                    ASSERT_TRUE(DecodeTestPatternNumber(out.data(), t.w, t.h, yuy2 ? 2 : 1,
                                                        yuy2 ? 2 * t.w : t.w, decoded))
                        << s.w << "x" << s.h << " -> " << t.w << "x" << t.h << " mode "
                        << static_cast<int>(mode);
                    EXPECT_EQ(decoded, n);
                }
            }
        }
    }
}

TEST(TestPattern, DecodingRefusesWhatIsNotAWholePatternFrame) {
    const int w = 320, h = 240;
    std::uint32_t n = 0;
    const Bytes grey(TestPatternFrameBytes(w, h), 128);
    EXPECT_FALSE(Decode(grey, w, h, n));
    const Bytes black(TestPatternFrameBytes(w, h), 16);
    EXPECT_FALSE(Decode(black, w, h, n));

    // A frame torn between two numbers: the first code row from one, the second from the other.
    Bytes torn = Render(41, w, h);
    const Bytes next = Render(42, w, h);
    std::copy(next.begin() + (h / 16) * w, next.begin() + (h / 8) * w, torn.begin() + (h / 16) * w);
    EXPECT_FALSE(Decode(torn, w, h, n));

    // Too small to carry the code.
    const Bytes tiny = Render(5, 30, 16);
    EXPECT_FALSE(DecodeTestPatternNumber(tiny.data(), 30, 16, 1, 30, n));
    EXPECT_FALSE(DecodeTestPatternNumber(nullptr, w, h, 1, w, n));
}

TEST(TestPattern, TinyFramesRenderWithoutTouchingAnythingElse) {
    for (int w : {2, 4, 6}) {
        for (int h : {2, 4, 8}) {
            Bytes frame(TestPatternFrameBytes(w, h) + 8, 0xEE);
            RenderTestPattern(123456789u, w, h, frame.data());
            for (std::size_t k = TestPatternFrameBytes(w, h); k < frame.size(); ++k)
                EXPECT_EQ(frame[k], 0xEE) << w << "x" << h;
        }
    }
}

}  // namespace
