// The catalogue of pixel layouts the framework can describe, by their VideoFormat code.
// Pure logic: no Windows headers, so it builds and is tested natively as well.
#pragma once

#include <cstdint>

namespace DShow {

// The code of a pixel layout. The hundreds digit names the family: 1xx RGB, 2xx planar 4:2:0 and
// luma-only, 3xx packed 4:2:2, 4xx compressed. Any other value is a valid VideoFormat that the
// catalogue does not know (its lookups give 0).
enum class VideoFormat : int32_t {
    ARGB32 = 100,
    RGB32 = 101,
    RGB24 = 102,
    I420 = 200,
    NV12 = 201,
    YV12 = 202,
    Y800 = 203,
    YVYU = 300,
    YUY2 = 301,
    UYVY = 302,
    HDYC = 303,
    MJPG = 400,
    H264 = 401,
};

// The 32-bit value of four characters, the first in the low byte (as MAKEFOURCC builds it).
constexpr uint32_t FourCC(char a, char b, char c, char d) {
    return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 |
           uint32_t(uint8_t(d)) << 24;
}

// Bits per pixel (biBitCount): 0 for the compressed codes and for unknown codes.
uint16_t BitsPerPixelOf(VideoFormat code);

// Number of planes (biPlanes): 3 for I420, 2 for NV12 and YV12, 1 for the packed and RGB codes,
// 0 for the compressed and unknown codes.
uint16_t PlaneCountOf(VideoFormat code);

// FourCC, for every known code the 32-bit RGB ones included ("ARGB", "RGB4"); 0 for RGB24, which
// has none, and for unknown codes.
uint32_t FourCCOf(VideoFormat code);

// What biCompression holds in a media type of this code: BI_RGB (0) for the uncompressed bitmaps
// RGB24 and RGB32, which applications read as bottom-up DIBs by their bit count alone; the FourCC
// for every other code.
uint32_t BitmapCompressionOf(VideoFormat code);

// The code a biCompression value names, accepting the aliases "RGB2" (RGB32) and "IYUV" (I420).
// Gives false for a FourCC outside the catalogue; code is then not to be used.
bool VideoFormatOfFourCC(uint32_t fourCC, VideoFormat& code);

// Bytes of one frame: bits per pixel x width x height / 8, truncated toward zero; for RGB24 the
// rows are padded to a multiple of 4 bytes, as in every bitmap, ((width x 24 + 31) / 32) x 4 x
// height. A result that does not fit in a signed 32-bit value gives 0: no frame of that size can
// be described.
int32_t ImageSizeOf(VideoFormat code, int32_t width, int32_t height);

// Bit rate of a stream of frames of imageSize bytes every frameInterval (100 ns units), with the
// division before the multiplication by 8 and the result cut to 32 bits. A frame interval of 0
// gives 0.
uint32_t BitRateOf(int32_t imageSize, int64_t frameInterval);

}  // namespace DShow
