// Conversion of NV12 samples into the pixels of an uncompressed RGB bitmap (BI_RGB), with the
// BT.601 limited-range integer coefficients. Pure logic: no platform headers.
//
// Per pixel, with C = Y - 16, D = U - 128 and E = V - 128:
//   R = clamp((298 C + 409 E + 128) >> 8)
//   G = clamp((298 C - 100 D - 208 E + 128) >> 8)
//   B = clamp((298 C + 516 D + 128) >> 8)
// where ">> 8" rounds toward minus infinity and clamp limits to 0..255. Y 16..235 maps to 0..255.
//
// Pixels are written in bitmap order: blue, green, red (3 bytes a pixel, RGB24), or blue, green,
// red, 255 (4 bytes, RGB32: the fourth byte is unused by BI_RGB, and opaque for those who read it
// as alpha). A bitmap's rows are padded to a multiple of 4 bytes (RgbRowBytes) and stored bottom
// row first; the frame scaler lays the rows out, and the convertNv12Row kernels of
// kernels/scale_rows.h convert one row at a time.
#ifndef VCAM_KERNELS_NV12_TO_RGB_H
#define VCAM_KERNELS_NV12_TO_RGB_H

#include <cstddef>
#include <cstdint>

// Bytes of one bitmap row of width pixels at 3 or 4 bytes a pixel, padded to a multiple of 4;
// 0 for a width of zero or below or another pixel size.
inline std::size_t RgbRowBytes(int bytesPerPixel, std::int32_t width) {
    if (width <= 0 || (bytesPerPixel != 3 && bytesPerPixel != 4)) return 0;
    return (std::size_t(width) * std::size_t(bytesPerPixel) + 3) & ~std::size_t(3);
}

#endif
