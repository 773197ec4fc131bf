// The catalogue's lookups and the frame-size arithmetic, natively.
#include "dshow/video_format_catalogue.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace DShow {
namespace {

// Reads the low byte first, so 0x3231564E becomes "NV12". The result has four characters even when
// they are zero bytes.
std::string FourCCText(uint32_t fourCC) {
    std::string text;
    for (int i = 0; i < 4; ++i) text += char((fourCC >> (8 * i)) & 0xff);
    return text;
}

struct CatalogueRow {
    int32_t code;
    const char* fourCC;
    uint16_t bitsPerPixel;
    uint16_t planes;
};

// The expected values, written out independently of the catalogue. Zero bits and planes do not
// mean an unknown code: 303, 400 and 401 have them along with a FourCC.
constexpr CatalogueRow kCatalogue[] = {
    {100, "ARGB", 32, 1}, {101, "RGB4", 32, 1}, {102, "\0\0\0\0", 24, 1}, {200, "I420", 12, 3}, {201, "NV12", 12, 2},
    {202, "YV12", 12, 2}, {203, "Y800", 8, 1},  {300, "YVYU", 16, 1}, {301, "YUY2", 16, 1},
    {302, "UYVY", 16, 1}, {303, "HDYC", 0, 0},  {400, "MJPG", 0, 0},  {401, "H264", 0, 0},
};

TEST(VideoFormatCatalogue, EveryCodeGivesItsRow) {
    for (const CatalogueRow& row : kCatalogue) {
        SCOPED_TRACE(row.code);
        const auto code = VideoFormat(row.code);
        // The explicit length of 4 keeps the zero bytes of row 102, which would otherwise end the
        // string at once and compare as empty.
        EXPECT_EQ(FourCCText(FourCCOf(code)), std::string(row.fourCC, 4));
        EXPECT_EQ(BitsPerPixelOf(code), row.bitsPerPixel);
        EXPECT_EQ(PlaneCountOf(code), row.planes);
    }
}

// The codes sit in the gaps beside the valid ranges, such as 103 after 102 and 199 before 200, and
// at both ends of int32_t.
TEST(VideoFormatCatalogue, CodesOutsideTheTableGiveZeros) {
    for (int32_t code : {0, -1, 99, 103, 199, 204, 304, 402, 1000, INT32_MIN, INT32_MAX}) {
        SCOPED_TRACE(code);
        EXPECT_EQ(FourCCOf(VideoFormat(code)), 0u);
        EXPECT_EQ(BitsPerPixelOf(VideoFormat(code)), 0);
        EXPECT_EQ(PlaneCountOf(VideoFormat(code)), 0);
    }
}

TEST(VideoFormatCatalogue, FourCCPutsTheFirstCharacterInTheLowByte) {
    EXPECT_EQ(FourCC('N', 'V', '1', '2'), 0x3231564Eu);
    EXPECT_EQ(FourCCOf(VideoFormat::YUY2), 0x32595559u);
}

// Several FourCCs can lead to one code: RGB2 and RGB4 both give 101, while the forward lookup of
// 101 gives RGB4 alone.
TEST(VideoFormatCatalogue, FourCCsMapBackToCodesWithTheirAliases) {
    struct Case {
        const char* fourCC;
        int32_t code;
    };
    const Case cases[] = {
        {"ARGB", 100}, {"RGB2", 101}, {"RGB4", 101}, {"I420", 200}, {"IYUV", 200},
        {"NV12", 201}, {"YV12", 202}, {"Y800", 203}, {"YVYU", 300}, {"YUY2", 301},
        {"UYVY", 302}, {"HDYC", 303}, {"MJPG", 400}, {"H264", 401},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fourCC);
        VideoFormat code{};
        ASSERT_TRUE(VideoFormatOfFourCC(FourCC(c.fourCC[0], c.fourCC[1], c.fourCC[2], c.fourCC[3]), code));
        EXPECT_EQ(int32_t(code), c.code);
    }
    VideoFormat code{};
    // Zero is refused although it is the FourCC of code 102, so that code cannot be found this
    // way. The last check shows that case matters.
    EXPECT_FALSE(VideoFormatOfFourCC(0, code));
    EXPECT_FALSE(VideoFormatOfFourCC(FourCC('R', 'G', 'B', '3'), code));
    EXPECT_FALSE(VideoFormatOfFourCC(FourCC('n', 'v', '1', '2'), code));
}

// Bitmaps go as BI_RGB, read by their bit count; every other layout by its FourCC.
TEST(VideoFormatCatalogue, OnlyTheRgbBitmapsAreUncompressed) {
    EXPECT_EQ(BitmapCompressionOf(VideoFormat::RGB24), 0u);
    EXPECT_EQ(BitmapCompressionOf(VideoFormat::RGB32), 0u);
    for (const CatalogueRow& row : kCatalogue) {
        // Code 101 has the FourCC RGB4 but a compression of 0, so the equality below would fail
        // for it. ARGB, code 100, stays in the loop and goes by its FourCC.
        if (row.code == 101 || row.code == 102) continue;
        EXPECT_EQ(BitmapCompressionOf(VideoFormat(row.code)), FourCCOf(VideoFormat(row.code))) << row.code;
    }
}

// The size is bits x width x height / 8, except that code 102 pads each row to four bytes: 642
// pixels take 1926 bytes, padded to 1928, and two rows make 3856. A result of 0 stands alike for a
// format without a fixed pixel size, an unknown code and a size beyond 32 bits.
TEST(VideoFormatCatalogue, ImageSizeTruncatesAndRefusesWhatDoesNotFit) {
    struct Case {
        int32_t code, width, height, size;
    };
    const Case cases[] = {
        {201, 1920, 1080, 3110400},
        {301, 1920, 1080, 4147200},
        {200, 1280, 720, 1382400},
        {201, 641, 481, 462481},  // 12 x 641 x 481 / 8 = 462481.5
        {203, 3, 3, 9},
        {401, 1280, 720, 0},
        {999, 1280, 720, 0},
        {201, 641, -481, -462481},  // signed arithmetic, truncated toward zero
        {100, 65536, 65536, 0},     // 16 GiB: not a 32-bit size
        {203, 46340, 46340, 2147395600},
        {203, 46341, 46341, 0},  // 2147488281 bytes: just above 2^31 - 1
        {102, 1920, 1080, 6220800},
        {102, 642, 2, 3856},  // rows of 1926 bytes padded to 1928
        {102, 1, 1, 4},
        {101, 641, 3, 7692},  // 32-bit rows need no padding
        {102, 29000, 30000, 0},  // 2610000000 bytes
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.code << " " << c.width << "x" << c.height);
        EXPECT_EQ(ImageSizeOf(VideoFormat(c.code), c.width, c.height), c.size);
    }
}

// The interval is in 100 ns units. For 3110400 bytes every 333333 units, 31104000000000 / 333333
// truncates to 93312093 bytes a second, and times 8 gives 746496744. Multiplying first would keep
// part of the lost fraction and give 746496746.
TEST(VideoFormatCatalogue, BitRateDividesBeforeMultiplyingByEight) {
    struct Case {
        int32_t imageSize;
        int64_t interval;
        uint32_t bitRate;
    };
    const Case cases[] = {
        {3110400, 333333, 746496744},  // not 746496746: the division comes first
        {4147200, 333333, 995328992},
        {1382400, 333333, 331776328},
        {0, 333333, 0},
        {3110400, 0, 0},  // no division by zero
        {3110400, 10000000, 24883200},
        {-1, 1, uint32_t(0xFFFFFFFFull * 10000000ull * 8)},  // unsigned reading, low 32 bits kept
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.imageSize << " every " << c.interval);
        EXPECT_EQ(BitRateOf(c.imageSize, c.interval), c.bitRate);
    }
}

}  // namespace
}  // namespace DShow
