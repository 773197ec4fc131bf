// A time stamp carried in the pixels of a frame, so that a frame can be told apart and timed after
// the camera has scaled it: the producer writes it into the luma plane, the receiver reads it back
// from the delivered picture. Pure logic, no platform headers.
//
// Each byte of the stamp fills a square of kStampBlock x kStampBlock luma pixels along the top of
// the picture; nearest-neighbour scaling copies luma values unchanged, so the reader finds each
// byte again at the square's centre mapped to the delivered size.
#ifndef VCAM_BENCH_FRAME_STAMP_H
#define VCAM_BENCH_FRAME_STAMP_H

#include <cstdint>

struct FrameStamp {
    std::uint64_t ticks = 0;     // performance counter when the frame was published
    std::uint32_t sequence = 0;  // the producer's frame number
};

constexpr int kStampBlock = 16;
constexpr int kStampBytes = 4 + 8 + 4 + 1;  // mark, ticks, sequence, check byte

// Smallest picture that holds a stamp.
constexpr int kStampMinWidth = kStampBlock * kStampBytes;
constexpr int kStampMinHeight = kStampBlock;

// Writes the stamp into the luma plane of a width x height picture (stride = width). False, writing
// nothing, when the picture is smaller than kStampMinWidth x kStampMinHeight.
bool WriteFrameStamp(std::uint8_t* luma, int width, int height, const FrameStamp& stamp);

// Reads the stamp from a picture of width x height (stride = width) that was scaled from a source
// of sourceWidth x sourceHeight. False when the picture carries no stamp (a placeholder or grey
// frame, or a source too small for one).
bool ReadFrameStamp(const std::uint8_t* luma, int width, int height, int sourceWidth, int sourceHeight,
                    FrameStamp& stamp);

#endif
