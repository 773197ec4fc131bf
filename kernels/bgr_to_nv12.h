// Conversion of a decoded 24-bit picture (bytes blue, green, red per pixel) into one NV12 frame
// with the BT.601 limited-range integer coefficients. Pure logic: no platform headers.
//
// Per pixel:
//   Y = ((66 R + 129 G + 25 B + 128) >> 8) + 16        16..235
//   U = ((-38 R - 74 G + 112 B + 128) >> 8) + 128      16..240
//   V = ((112 R - 94 G - 18 B + 128) >> 8) + 128       16..240
// where ">> 8" rounds toward minus infinity. Each 2 x 2 block of pixels gives one chroma pair, the
// sum of its four U (and four V) values shifted right by 2: the mean is truncated, not rounded.
//
// The frame has the frame scaler's source layout: width * height luma bytes (stride width), then
// height / 2 chroma rows of width bytes, each holding width / 2 (U, V) pairs; width * height * 3 / 2
// bytes in all. Odd sizes: every pixel gets its Y; the last column of an odd width and the last row
// of an odd height belong to no chroma pair (the scaler never samples past pair width / 2 - 1 or
// chroma row height / 2 - 1), and the one spare byte at the end of each chroma row of an odd width
// holds 128; the few bytes after the last chroma row of an odd height hold 0.
#ifndef VCAM_KERNELS_BGR_TO_NV12_H
#define VCAM_KERNELS_BGR_TO_NV12_H

#include <cstddef>
#include <cstdint>
#include <vector>

// Bytes of the NV12 frame of a width x height picture, width * height * 3 / 2; 0 when a side is 0
// or the size does not fit in memory.
std::size_t BgrToNv12FrameBytes(std::uint32_t width, std::uint32_t height);

// Converts width x height pixels into nv12, which is resized to BgrToNv12FrameBytes (storage is
// reused when it is large enough). Row r of the picture starts at pixels + r * stride, so rows padded
// to four bytes (as GDI+ lays out 24-bit pictures) and bottom-up pictures (negative stride) read
// right; only the first width * 3 bytes of each row are read. Gives false, leaving nv12 alone,
// when a side is 0, |stride| < width * 3, or the frame does not fit in memory.
bool ConvertBgrToNv12(const std::uint8_t* pixels, std::ptrdiff_t stride, std::uint32_t width,
                      std::uint32_t height, std::vector<std::uint8_t>& nv12);

#endif
