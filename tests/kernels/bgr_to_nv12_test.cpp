// BGR -> NV12 conversion of the placeholder picture: the BT.601 integer formulas, the truncated
// 2 x 2 chroma mean, odd sizes, padded and bottom-up rows.
#include "kernels/bgr_to_nv12.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace {

struct Bgr {
    // Blue comes first, so a braced colour reads in memory order: {0, 0, 255} is red.
    std::uint8_t b, g, r;
};

// A picture stored with rows of `stride` bytes (>= width * 3); the buffer ends right after the last
// pixel of the last row, so reading past it is caught by the sanitizers.
struct Picture {
    std::uint32_t width, height;
    std::size_t stride;
    std::vector<std::uint8_t> bytes;

    // Needs h of at least 1, since (h - 1) is unsigned and would wrap. A 3 x 3 picture with stride
    // 12 takes 2 * 12 + 9 = 33 bytes. The 0xEE fill stays in the row padding, so a converter that
    // mistook padding for pixels would give different output.
    Picture(std::uint32_t w, std::uint32_t h, std::size_t rowStride)
        : width(w), height(h), stride(rowStride), bytes((h - 1) * rowStride + w * 3, 0xEE) {}
    void Set(std::uint32_t x, std::uint32_t y, Bgr p) {
        std::uint8_t* at = &bytes[y * stride + x * 3];
        at[0] = p.b, at[1] = p.g, at[2] = p.r;
    }
    Bgr Get(std::uint32_t x, std::uint32_t y) const {
        const std::uint8_t* at = &bytes[y * stride + x * 3];
        return {at[0], at[1], at[2]};
    }
};

// Rows are packed without padding, so a width of 4 means a stride of 12, the value some tests pass
// by hand.
Picture Solid(std::uint32_t w, std::uint32_t h, Bgr colour) {
    Picture p(w, h, w * 3);
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) p.Set(x, y, colour);
    return p;
}

std::vector<std::uint8_t> Convert(const Picture& p) {
    std::vector<std::uint8_t> nv12;
    // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns the frame.
    EXPECT_TRUE(ConvertBgrToNv12(p.bytes.data(), std::ptrdiff_t(p.stride), p.width, p.height, nv12));
    return nv12;
}

// The formulas written with real division and floor, as an independent reference.
int RefY(Bgr p) { return int(std::floor((66.0 * p.r + 129.0 * p.g + 25.0 * p.b + 128) / 256)) + 16; }
// The sum can be negative, so floor matters: yellow gives -28432 / 256 = -111.06, floored to -112
// and so U 16, where a plain cast would give 17.
int RefU(Bgr p) { return int(std::floor((-38.0 * p.r - 74.0 * p.g + 112.0 * p.b + 128) / 256)) + 128; }
int RefV(Bgr p) { return int(std::floor((112.0 * p.r - 94.0 * p.g - 18.0 * p.b + 128) / 256)) + 128; }

// Reference frame in the scaler's source layout, chroma rows of `width` bytes.
std::vector<std::uint8_t> Reference(const Picture& p) {
    const std::size_t w = p.width, h = p.height;
    // The size rounds down and can exceed what the loops fill. A 3 x 3 picture has 13 bytes: 9
    // luma, one U, one V, one 128, and a last byte that stays 0, which the comparison also expects
    // of the converter.
    std::vector<std::uint8_t> f(w * h * 3 / 2, 0);
    for (std::size_t y = 0; y < h; ++y)
        for (std::size_t x = 0; x < w; ++x) f[y * w + x] = std::uint8_t(RefY(p.Get(x, y)));
    // Halving rounds down, so an odd last row or column adds luma but no chroma; a picture one
    // pixel wide or high has no chroma pair at all.
    for (std::size_t k = 0; k < h / 2; ++k) {
        for (std::size_t q = 0; q < w / 2; ++q) {
            int u = 0, v = 0;
            for (int dy = 0; dy < 2; ++dy)
                for (int dx = 0; dx < 2; ++dx) {
                    // Each pixel is converted before averaging. Averaging the colours first would
                    // floor only once and could give another result.
                    const Bgr px = p.Get(2 * q + dx, 2 * k + dy);
                    u += RefU(px), v += RefV(px);
                }
            f[w * h + k * w + 2 * q] = std::uint8_t(u / 4);
            f[w * h + k * w + 2 * q + 1] = std::uint8_t(v / 4);
        }
        // An odd width leaves one byte after the last pair of each chroma row; it holds neutral
        // 128.
        if (w % 2) f[w * h + k * w + w - 1] = 128;
    }
    return f;
}

struct ColourCase {
    const char* name;
    Bgr colour;
    int y, u, v;
};

TEST(ConvertBgrToNv12, SolidColoursGiveTheLimitedRangeValues) {
    // Written out by hand so that they also check the reference formulas' results. Green's luma is
    // 33023 / 256 = 128.99, floored to 128, plus 16 = 144.
    const ColourCase cases[] = {
        {"white", {255, 255, 255}, 235, 128, 128}, {"black", {0, 0, 0}, 16, 128, 128},
        {"red", {0, 0, 255}, 82, 90, 240},         {"green", {0, 255, 0}, 144, 54, 34},
        {"blue", {255, 0, 0}, 41, 240, 110},       {"yellow", {0, 255, 255}, 210, 16, 146},
    };
    for (const ColourCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto nv12 = Convert(Solid(2, 2, c.colour));
        // Four luma bytes and one U, V pair; stops here on a wrong size, before the indexing
        // below.
        ASSERT_EQ(nv12.size(), 6u);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(nv12[i], c.y) << "luma " << i;
        EXPECT_EQ(nv12[4], c.u);
        EXPECT_EQ(nv12[5], c.v);
    }
}

TEST(ConvertBgrToNv12, ChromaMeanIsTruncated) {
    // Yellow has U 16; yellow with blue 1 has U 17 (its sum lands just above the next multiple of 256).
    const Bgr u16{0, 255, 255}, u17{1, 255, 255};
    // The cases below rest on these two values, so the test stops if the formula does not give
    // them.
    ASSERT_EQ(RefU(u16), 16);
    ASSERT_EQ(RefU(u17), 17);
    struct {
        Bgr a, b, c, d;
        int u;
    } cases[] = {
        {u16, u16, u16, u17, 16},  // 65 / 4 = 16.25
        {u16, u17, u17, u17, 16},  // 67 / 4 = 16.75: rounding would give 17
        {u17, u17, u17, u17, 17},
    };
    for (const auto& c : cases) {
        Picture p(2, 2, 6);
        p.Set(0, 0, c.a), p.Set(1, 0, c.b), p.Set(0, 1, c.c), p.Set(1, 1, c.d);
        // Byte 4 is the single U, right after the four luma bytes.
        EXPECT_EQ(Convert(p)[4], c.u);
    }
}

TEST(ConvertBgrToNv12, MatchesTheReferenceForOddSizesAndPaddedRows) {
    // The fixed seed repeats the same pixels on each run, so a failing size can be reproduced.
    std::mt19937 random(12345);
    const struct {
        std::uint32_t w, h;
        std::size_t padding;  // bytes after each row
    } cases[] = {{1, 1, 0}, {1, 1, 3}, {2, 2, 2}, {3, 3, 3},  {5, 2, 1},   {2, 5, 0},
                 {1, 7, 1}, {7, 1, 3}, {6, 4, 0}, {17, 9, 1}, {64, 36, 0}, {33, 31, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h << " +" << c.padding);
        Picture p(c.w, c.h, c.w * 3 + c.padding);
        // Only pixels are set; the padding keeps its 0xEE.
        for (std::uint32_t y = 0; y < c.h; ++y)
            for (std::uint32_t x = 0; x < c.w; ++x)
                p.Set(x, y, {std::uint8_t(random()), std::uint8_t(random()), std::uint8_t(random())});
        const auto nv12 = Convert(p);
        EXPECT_EQ(nv12.size(), std::size_t(c.w) * c.h * 3 / 2);
        EXPECT_EQ(nv12, Reference(p));
    }
}

TEST(ConvertBgrToNv12, BottomUpRowsReadThroughANegativeStride) {
    Picture p(3, 4, 12);  // GDI+ pads 24-bit rows of width 3 to 12 bytes
    std::mt19937 random(7);
    // Fills the padding as well, with bytes that the flipped copy does not receive.
    for (auto& byte : p.bytes) byte = std::uint8_t(random());
    // The same rows stored last row first, read from the (top) row at the end with stride -12.
    std::vector<std::uint8_t> flipped(p.bytes.size() + 3, 0xEE);
    // Picture row y goes to memory row 3 - y, and only its 9 pixel bytes are copied.
    for (std::uint32_t y = 0; y < 4; ++y)
        std::copy_n(&p.bytes[y * 12], 9, &flipped[(3 - y) * 12]);
    std::vector<std::uint8_t> nv12;
    // Picture row 0 starts at byte 36, and each step of -12 moves down one picture row, ending at
    // byte 0.
    ASSERT_TRUE(ConvertBgrToNv12(&flipped[3 * 12], -12, 3, 4, nv12));
    EXPECT_EQ(nv12, Reference(p));
}

TEST(ConvertBgrToNv12, RefusesEmptyPicturesAndShortRowsLeavingTheFrameAlone) {
    const Picture p = Solid(4, 2, {1, 2, 3});
    // Five nines are a marker of a size no conversion here would produce; any resize or write
    // shows in the last check.
    std::vector<std::uint8_t> nv12(5, 9);
    EXPECT_FALSE(ConvertBgrToNv12(p.bytes.data(), 12, 0, 2, nv12));
    EXPECT_FALSE(ConvertBgrToNv12(p.bytes.data(), 12, 4, 0, nv12));
    // A row of 4 pixels needs 12 bytes, so 11 is too short in either direction.
    EXPECT_FALSE(ConvertBgrToNv12(p.bytes.data(), 11, 4, 2, nv12));
    EXPECT_FALSE(ConvertBgrToNv12(p.bytes.data(), -11, 4, 2, nv12));
    EXPECT_FALSE(ConvertBgrToNv12(nullptr, 12, 4, 2, nv12));
    EXPECT_EQ(nv12, std::vector<std::uint8_t>(5, 9));
}

TEST(ConvertBgrToNv12, ASecondPictureOfTheSameSizeReusesTheStorage) {
    std::vector<std::uint8_t> nv12;
    const Picture white = Solid(4, 4, {255, 255, 255}), black = Solid(4, 4, {0, 0, 0});
    ASSERT_TRUE(ConvertBgrToNv12(white.bytes.data(), 12, 4, 4, nv12));
    const std::uint8_t* storage = nv12.data();
    ASSERT_TRUE(ConvertBgrToNv12(black.bytes.data(), 12, 4, 4, nv12));
    EXPECT_EQ(nv12.data(), storage);
    // The black result must fully replace the white one left in the reused storage.
    EXPECT_EQ(nv12, Reference(black));
}

TEST(BgrToNv12FrameBytes, IsThreeHalvesOfThePixelsAndZeroForAnEmptySide) {
    EXPECT_EQ(BgrToNv12FrameBytes(1920, 1080), 3110400u);
    // 27 / 2 rounds down to 13.
    EXPECT_EQ(BgrToNv12FrameBytes(3, 3), 13u);
    EXPECT_EQ(BgrToNv12FrameBytes(0, 1080), 0u);
    EXPECT_EQ(BgrToNv12FrameBytes(1920, 0), 0u);
}

}  // namespace
