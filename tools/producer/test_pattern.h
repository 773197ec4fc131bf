// The producer's test pattern: an NV12 picture that changes at every frame and carries its frame
// number in a form that survives nearest-neighbour scaling, so that whoever captures it can tell
// which frame it got and rebuild exactly what that frame looked like.
//
// Layout, for a width x height frame (all divisions truncate):
//   rows [0, h/16)        the frame number, 32 cells across (cell j spans columns
//                         [j*w/32, (j+1)*w/32)), most significant bit first: luma 235 for a 1,
//                         16 for a 0
//   rows [h/16, h/8)      the same cells holding the complement of the frame number
//   rows [h/8, 5h/8)      eight colour bars (white, yellow, cyan, green, magenta, red, blue, black)
//   rows [5h/8, 3h/4)     a white block of width w/16 on black that moves one step per frame
//   rows [3h/4, h)        a luma ramp that scrolls by 3 levels per frame, with the frame number
//                         in white decimal digits on a black box at its left
// The code band, the moving band and the ramp have neutral chroma (128).
//
// Pure logic: no platform headers.
#ifndef VCAM_TOOLS_TEST_PATTERN_H
#define VCAM_TOOLS_TEST_PATTERN_H

#include <cstddef>
#include <cstdint>

// Bytes of one NV12 frame: width * height * 3 / 2.
std::size_t TestPatternFrameBytes(std::int32_t width, std::int32_t height);

// Writes frame number `frameNumber` of the pattern, TestPatternFrameBytes bytes, into nv12.
// Width and height must be even and at least 2.
void RenderTestPattern(std::uint32_t frameNumber, std::int32_t width, std::int32_t height,
                       std::uint8_t* nv12);

// Reads the frame number back from a captured picture of any size (the pattern scaled by
// nearest-neighbour sampling). Luma sample (x, y) is at luma[y * rowStride + x * pixelStep]:
// pixelStep 1 for NV12 and I420, 2 for YUY2. Gives false when the picture does not carry a
// number (the placeholder, a torn frame, a picture narrower than 32 or shorter than 16 pixels).
bool DecodeTestPatternNumber(const std::uint8_t* luma, std::int32_t width, std::int32_t height,
                             std::ptrdiff_t pixelStep, std::ptrdiff_t rowStride,
                             std::uint32_t& frameNumber);

#endif
