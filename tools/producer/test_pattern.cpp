/*
 * Draws numbered NV12 test frames and reads the number back from a captured picture. The renderer
 * fills the luma plane band by band, draws the decimal number over the ramp, then writes the
 * interleaved chroma plane behind it. The picture depends only on the frame number and the size,
 * so any frame can be rebuilt. The decoder uses just the two code bands at the top, so its
 * sampling positions and bit order must match the way those bands are drawn.
 */
#include "tools/producer/test_pattern.h"

#include <algorithm>
#include <cstring>

namespace {

// One cell for each bit of the 32-bit frame number.
constexpr int kCodeCells = 32;
constexpr std::uint8_t kLumaOne = 235;
constexpr std::uint8_t kLumaZero = 16;
// Besides being colourless chroma, this is the decoder's threshold between the two code levels, 16
// and 235.
constexpr std::uint8_t kNeutral = 128;

// The luma part fills the bars' rows; u and v go into the chroma plane separately.
struct Yuv {
    std::uint8_t y, u, v;
};

// BT.601 limited range, 100 % bars.
constexpr Yuv kBars[8] = {
    {235, 128, 128}, {210, 16, 146}, {170, 166, 16}, {145, 54, 34},
    {106, 202, 222}, {81, 90, 240},  {41, 240, 110}, {16, 128, 128},
};

// 3 x 5 digit glyphs, one row per entry, bit 2 = left column.
constexpr std::uint8_t kDigits[10][5] = {
    {7, 5, 5, 5, 7}, {2, 6, 2, 2, 7}, {7, 1, 7, 4, 7}, {7, 1, 7, 1, 7}, {5, 5, 7, 1, 1},
    {7, 4, 7, 1, 7}, {7, 4, 7, 5, 7}, {7, 1, 1, 1, 1}, {7, 5, 7, 5, 7}, {7, 5, 7, 1, 7},
};

// Each value is the row just past its band and so the first row of the next. A height of 1080
// gives 67, 135, 675, 810 and 1080. A height of 2 gives 0, 0, 1, 1 and 2, which leaves the code
// and moving bands empty.
struct Bands {
    std::int32_t codeTop, codeBottom, bars, moving, ramp;
    explicit Bands(std::int32_t h)
        : codeTop(h / 16), codeBottom(h / 8), bars(5 * h / 8), moving(3 * h / 4), ramp(h) {}
};

void FillCodeRow(std::uint8_t* row, std::int32_t width, std::uint32_t bits) {
    for (int j = 0; j < kCodeCells; ++j) {
        // Both edges come from the same formula, so neighbouring cells meet without gaps at widths
        // that 32 does not divide. At width 100, cells 0 to 2 are 3 columns wide and cell 31 spans
        // columns 96 to 99.
        const std::int32_t begin = static_cast<std::int32_t>(std::int64_t{j} * width / kCodeCells);
        const std::int32_t end = static_cast<std::int32_t>(std::int64_t{j + 1} * width / kCodeCells);
        const bool one = (bits >> (kCodeCells - 1 - j)) & 1u;
        std::memset(row + begin, one ? kLumaOne : kLumaZero, static_cast<std::size_t>(end - begin));
    }
}

void FillBarsRow(std::uint8_t* row, std::int32_t width) {
    for (int b = 0; b < 8; ++b) {
        const std::int32_t begin = b * width / 8, end = (b + 1) * width / 8;
        std::memset(row + begin, kBars[b].y, static_cast<std::size_t>(end - begin));
    }
}

void FillMovingRow(std::uint8_t* row, std::int32_t width, std::uint32_t frameNumber) {
    std::memset(row, kLumaZero, static_cast<std::size_t>(width));
    // The block keeps at least one column on pictures narrower than 16. At width 1280 it is 80
    // wide and travels 1200 columns: frame 0 puts it at 0, frame 1 at 19, frame 63 at 1200, and
    // frame 64 starts over.
    const std::int32_t block = width / 16 > 0 ? width / 16 : 1;
    const std::int64_t travel = width - block;
    const std::int32_t left = static_cast<std::int32_t>(travel * (frameNumber % 64) / 63);
    std::memset(row + left, kLumaOne, static_cast<std::size_t>(block));
}

void FillRampRow(std::uint8_t* row, std::int32_t width, std::uint32_t frameNumber) {
    // Reducing the frame number first keeps the product from overflowing, and the ramp repeats
    // every 220 frames. In frame 80 the shift is 240, so column 0 gets 16 + 240 % 220 = 36. Levels
    // stay within 16 to 235.
    const std::uint32_t shift = (frameNumber % 220u) * 3u;
    for (std::int32_t x = 0; x < width; ++x) {
        const std::uint32_t level = static_cast<std::uint32_t>(std::int64_t{x} * 220 / width);
        row[x] = static_cast<std::uint8_t>(16u + (level + shift) % 220u);
    }
}

void DrawNumber(std::uint8_t* luma, std::int32_t width, std::int32_t height, std::int32_t top,
                std::uint32_t number) {
    const std::int32_t bandHeight = height - top;
    // Seven dots of height hold five glyph rows and a margin of at least one dot above and below.
    // A band under seven rows gets no number.
    const std::int32_t dot = bandHeight / 7;
    if (dot < 1) return;
    char digits[10];
    int count = 0;
    // Digits are stored lowest first, hence the backward loop when drawing. Ten places suffice for
    // 4294967295, and the do-while makes 0 come out as one digit.
    do {
        digits[count++] = static_cast<char>(number % 10);
        number /= 10;
    } while (number != 0);
    // A black box behind the digits keeps them legible wherever the ramp stands.
    const std::int32_t boxRight = std::min<std::int32_t>(width, dot * (1 + 4 * count));
    const std::int32_t boxBottom = height;
    for (std::int32_t y = top; y < boxBottom; ++y)
        std::memset(luma + std::int64_t{y} * width, kLumaZero, static_cast<std::size_t>(boxRight));
    std::int32_t x0 = dot;
    for (int d = count - 1; d >= 0; --d, x0 += 4 * dot) {
        for (int gy = 0; gy < 5; ++gy) {
            for (int gx = 0; gx < 3; ++gx) {
                if (!((kDigits[static_cast<int>(digits[d])][gy] >> (2 - gx)) & 1)) continue;
                for (std::int32_t y = top + dot * (1 + gy); y < top + dot * (2 + gy); ++y) {
                    const std::int32_t left = x0 + gx * dot;
                    // On narrow pictures, digits are cut at the right edge; without this they
                    // would run on into the next row.
                    if (y >= height || left >= width) continue;
                    const std::int32_t right = left + dot < width ? left + dot : width;
                    std::memset(luma + std::int64_t{y} * width + left, kLumaOne,
                                static_cast<std::size_t>(right - left));
                }
            }
        }
    }
}

}  // namespace

std::size_t TestPatternFrameBytes(std::int32_t width, std::int32_t height) {
    if (width <= 0 || height <= 0) return 0;
    // Halving before multiplying is exact because even sides give an even product: 1920x1080 gives
    // 3110400.
    return static_cast<std::size_t>(width) * static_cast<std::size_t>(height) / 2 * 3;
}

void RenderTestPattern(std::uint32_t frameNumber, std::int32_t width, std::int32_t height,
                       std::uint8_t* nv12) {
    const Bands bands(height);
    const std::size_t stride = static_cast<std::size_t>(width);

    // Luma: the first row of each band is rendered, the band's other rows copy it.
    std::uint8_t* luma = nv12;
    // Skips bands that a small height leaves empty, where rendering even a first row would
    // overwrite the next band or run past the plane.
    auto band = [&](std::int32_t top, std::int32_t bottom, auto fill) {
        if (top >= bottom) return;
        std::uint8_t* first = luma + top * stride;
        fill(first);
        for (std::int32_t y = top + 1; y < bottom; ++y) std::memcpy(luma + y * stride, first, stride);
    };
    band(0, bands.codeTop, [&](std::uint8_t* r) { FillCodeRow(r, width, frameNumber); });
    band(bands.codeTop, bands.codeBottom, [&](std::uint8_t* r) { FillCodeRow(r, width, ~frameNumber); });
    band(bands.codeBottom, bands.bars, [&](std::uint8_t* r) { FillBarsRow(r, width); });
    band(bands.bars, bands.moving, [&](std::uint8_t* r) { FillMovingRow(r, width, frameNumber); });
    band(bands.moving, height, [&](std::uint8_t* r) { FillRampRow(r, width, frameNumber); });
    // Has to follow the ramp, which would otherwise paint over the digits.
    DrawNumber(luma, width, height, bands.moving, frameNumber);

    // Chroma: chroma row k covers luma rows 2k and 2k + 1; it takes the bars' colours where its
    // first luma row lies in the bars band, neutral elsewhere.
    std::uint8_t* chroma = nv12 + stride * static_cast<std::size_t>(height);
    // A chroma row is as long as a luma row, as it holds width / 2 pairs of U and V. At height
    // 1080 the bars begin at luma row 135: chroma row 67 starts at 134 and stays neutral, row 68
    // is the first coloured one.
    for (std::int32_t k = 0; k < height / 2; ++k) {
        std::uint8_t* row = chroma + k * stride;
        const std::int32_t y = 2 * k;
        if (y >= bands.codeBottom && y < bands.bars) {
            for (std::int32_t p = 0; p < width / 2; ++p) {
                // Picks the bar from the pair's left luma column. At width 1280, p = 79 gives 158
                // * 8 / 1280 = 0 and p = 80 gives 1.
                const Yuv& bar = kBars[std::int64_t{2 * p} * 8 / width];
                row[2 * p] = bar.u;
                row[2 * p + 1] = bar.v;
            }
        } else {
            std::memset(row, kNeutral, stride);
        }
    }
}

bool DecodeTestPatternNumber(const std::uint8_t* luma, std::int32_t width, std::int32_t height,
                             std::ptrdiff_t pixelStep, std::ptrdiff_t rowStride,
                             std::uint32_t& frameNumber) {
    if (!luma || width < kCodeCells || height < 16) return false;
    auto readRow = [&](std::int32_t y) {
        std::uint32_t bits = 0;
        for (int j = 0; j < kCodeCells; ++j) {
            // Samples the middle of the cell, furthest from edges that scaling may have moved:
            // cell 0 at width 1280 spans 0 to 39 and is read at column 20.
            const std::int64_t x = std::int64_t{2 * j + 1} * width / (2 * kCodeCells);
            const std::uint8_t sample = luma[y * rowStride + x * pixelStep];
            bits = (bits << 1) | (sample >= kNeutral ? 1u : 0u);
        }
        return bits;
    };
    // The centres of the two code rows: a quarter and three quarters down the code band.
    const std::uint32_t number = readRow(height / 32);
    const std::uint32_t complement = readRow(3 * height / 32);
    // A flat picture reads the same in both rows and so fails here. The output is written only
    // after a match.
    if (number != ~complement) return false;
    frameNumber = number;
    return true;
}
