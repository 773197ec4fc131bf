/*
 * Carries a stamp as 17 bytes painted into the luma plane and recovers it from a scaled copy.
 * Writing packs the bytes, then paints each as a flat block; reading samples one pixel per block
 * and accepts the bytes only if mark and check agree. Both directions rely on the same byte
 * offsets and check seed, so change them together.
 */
#include "bench/frame_stamp.h"

#include <cstring>

namespace {

constexpr std::uint8_t kMark[4] = {'V', 'C', 'S', 'T'};

void Pack(const FrameStamp& stamp, std::uint8_t (&bytes)[kStampBytes]) {
    std::memcpy(bytes, kMark, 4);
    for (int i = 0; i < 8; ++i) bytes[4 + i] = std::uint8_t(stamp.ticks >> (8 * i));
    for (int i = 0; i < 4; ++i) bytes[12 + i] = std::uint8_t(stamp.sequence >> (8 * i));
    std::uint8_t check = 0x5A;
    for (int i = 0; i < kStampBytes - 1; ++i) check ^= bytes[i];
    bytes[kStampBytes - 1] = check;
}

}  // namespace

bool WriteFrameStamp(std::uint8_t* luma, int width, int height, const FrameStamp& stamp) {
    if (width < kStampMinWidth || height < kStampMinHeight) return false;
    std::uint8_t bytes[kStampBytes];
    Pack(stamp, bytes);
    for (int row = 0; row < kStampBlock; ++row) {
        std::uint8_t* line = luma + std::int64_t(row) * width;
        for (int i = 0; i < kStampBytes; ++i) std::memset(line + i * kStampBlock, bytes[i], kStampBlock);
    }
    return true;
}

bool ReadFrameStamp(const std::uint8_t* luma, int width, int height, int sourceWidth, int sourceHeight,
                    FrameStamp& stamp) {
    if (sourceWidth < kStampMinWidth || sourceHeight < kStampMinHeight || width <= 0 || height <= 0) return false;
    // Block centres stay clear of scaled edges: 1280x720 to 1920x1080 gives row 8 * 1080 / 720 =
    // 12, and byte 1's column 24 * 1920 / 1280 = 36.
    const std::int64_t row = std::int64_t(kStampBlock / 2) * height / sourceHeight;
    std::uint8_t bytes[kStampBytes];
    for (int i = 0; i < kStampBytes; ++i) {
        const std::int64_t column = std::int64_t(i * kStampBlock + kStampBlock / 2) * width / sourceWidth;
        if (column >= width || row >= height) return false;
        bytes[i] = luma[row * width + column];
    }
    if (std::memcmp(bytes, kMark, 4) != 0) return false;
    std::uint8_t check = 0x5A;
    for (int i = 0; i < kStampBytes - 1; ++i) check ^= bytes[i];
    if (check != bytes[kStampBytes - 1]) return false;
    // Written only after both checks pass, so a failed read leaves the caller's stamp unchanged.
    stamp.ticks = 0;
    // Widen before shifting: shifts reach 56 bits, beyond int.
    for (int i = 0; i < 8; ++i) stamp.ticks |= std::uint64_t(bytes[4 + i]) << (8 * i);
    stamp.sequence = 0;
    for (int i = 0; i < 4; ++i) stamp.sequence |= std::uint32_t(bytes[12 + i]) << (8 * i);
    return true;
}
