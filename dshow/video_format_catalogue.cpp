/*
 * Looks up layout facts in one constant table and derives frame sizes and bit rates from them.
 * Find scans the table by code, and the small lookups turn a missing entry into 0, which carries
 * on: a depth of 0 makes the image size 0, and that makes the bit rate 0. The way back, from
 * FourCC to code, tries a short list of aliases before the same table. No state changes here, so
 * calls need no order and no lock.
 */
#include "dshow/video_format_catalogue.h"

#include <limits>

namespace DShow {
namespace {

struct CatalogueEntry {
    VideoFormat code;
    uint32_t fourCC;
    uint16_t bitsPerPixel;
    uint16_t planes;
};

constexpr CatalogueEntry kCatalogue[] = {
    {VideoFormat::ARGB32, FourCC('A', 'R', 'G', 'B'), 32, 1},
    {VideoFormat::RGB32, FourCC('R', 'G', 'B', '4'), 32, 1},
    {VideoFormat::RGB24, 0, 24, 1},
    {VideoFormat::I420, FourCC('I', '4', '2', '0'), 12, 3},
    {VideoFormat::NV12, FourCC('N', 'V', '1', '2'), 12, 2},
    {VideoFormat::YV12, FourCC('Y', 'V', '1', '2'), 12, 2},
    {VideoFormat::Y800, FourCC('Y', '8', '0', '0'), 8, 1},
    {VideoFormat::YVYU, FourCC('Y', 'V', 'Y', 'U'), 16, 1},
    {VideoFormat::YUY2, FourCC('Y', 'U', 'Y', '2'), 16, 1},
    {VideoFormat::UYVY, FourCC('U', 'Y', 'V', 'Y'), 16, 1},
    {VideoFormat::HDYC, FourCC('H', 'D', 'Y', 'C'), 0, 0},
    {VideoFormat::MJPG, FourCC('M', 'J', 'P', 'G'), 0, 0},
    {VideoFormat::H264, FourCC('H', '2', '6', '4'), 0, 0},
};

const CatalogueEntry* Find(VideoFormat code) {
    for (const CatalogueEntry& entry : kCatalogue) {
        if (entry.code == code) return &entry;
    }
    return nullptr;
}

}  // namespace

uint16_t BitsPerPixelOf(VideoFormat code) {
    const CatalogueEntry* entry = Find(code);
    return entry ? entry->bitsPerPixel : 0;
}

uint16_t PlaneCountOf(VideoFormat code) {
    const CatalogueEntry* entry = Find(code);
    return entry ? entry->planes : 0;
}

uint32_t FourCCOf(VideoFormat code) {
    const CatalogueEntry* entry = Find(code);
    return entry ? entry->fourCC : 0;
}

bool VideoFormatOfFourCC(uint32_t fourCC, VideoFormat& code) {
    struct Alias {
        uint32_t fourCC;
        VideoFormat code;
    };
    static constexpr Alias kAliases[] = {
        {FourCC('R', 'G', 'B', '2'), VideoFormat::RGB32},
        {FourCC('I', 'Y', 'U', 'V'), VideoFormat::I420},
    };
    for (const Alias& alias : kAliases) {
        if (alias.fourCC == fourCC) {
            code = alias.code;
            return true;
        }
    }
    for (const CatalogueEntry& entry : kCatalogue) {
        // RGB24 is stored with FourCC 0, the value of BI_RGB, which RGB32 bitmaps carry too;
        // skipping it keeps a 0 from being reported as RGB24.
        if (entry.fourCC != 0 && entry.fourCC == fourCC) {
            code = entry.code;
            return true;
        }
    }
    return false;
}

uint32_t BitmapCompressionOf(VideoFormat code) {
    constexpr uint32_t kUncompressedRgb = 0;  // BI_RGB
    return code == VideoFormat::RGB24 || code == VideoFormat::RGB32 ? kUncompressedRgb : FourCCOf(code);
}

int32_t ImageSizeOf(VideoFormat code, int32_t width, int32_t height) {
    // Formed in 64 bits; C++ division truncates toward zero. width * height always fits, but times
    // the bit depth (at most 32) it may not: such a frame is far beyond 32 bits anyway.
    const int64_t pixels = int64_t(width) * height;
    if (pixels > std::numeric_limits<int64_t>::max() / 32 || pixels < std::numeric_limits<int64_t>::min() / 32) {
        return 0;
    }
    // RGB24 rounds each row up to whole 32-bit words: a width of 5 gives (120 + 31) / 32 * 4 = 16
    // bytes rather than 15, so two rows take 32.
    const int64_t size = code == VideoFormat::RGB24 ? (int64_t(width) * 24 + 31) / 32 * 4 * height
                                                    : int64_t(BitsPerPixelOf(code)) * pixels / 8;
    if (size > std::numeric_limits<int32_t>::max() || size < std::numeric_limits<int32_t>::min()) {
        return 0;
    }
    return int32_t(size);
}

uint32_t BitRateOf(int32_t imageSize, int64_t frameInterval) {
    if (frameInterval == 0) return 0;
    // Cutting the size to 32 bits first keeps the product within 64. For 460800 bytes every 333333
    // ticks the quotient is 13824013 and the result 110592104; a negative interval becomes a huge
    // divisor and gives 0.
    const uint64_t bitsTimesTicks = uint64_t(uint32_t(imageSize)) * 10000000ull;
    return uint32_t(bitsTimesTicks / uint64_t(frameInterval) * 8);
}

}  // namespace DShow
