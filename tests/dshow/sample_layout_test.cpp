// Frames written into buffers of a wider stride: the row pitch and the frame's bytes each layout
// has at a stride, and the layouts and sizes that cannot be described.
#include "dshow/sample_layout.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace DShow {
namespace {

// Checks StridedLayoutOf from both sides: layouts it describes, with pitch in bytes and total
// bytes taken from the stride rather than the width, and requests it must refuse. Both tests walk
// a table whose case name is traced, so a failure says which row broke.
TEST(StridedLayout, EachLayoutGetsItsPitchAndBytesAtTheStride) {
    const struct {
        const char* name;
        VideoFormat code;
        int32_t pitch;
        int64_t bytes;
    } cases[] = {
        // 6 x 4 pixels in rows of 8 pixels.
        {"NV12: luma, then interleaved chroma at the luma pitch", VideoFormat::NV12, 8, 8 * 4 * 3 / 2},
        {"I420: two chroma planes at half the pitch", VideoFormat::I420, 8, 8 * 4 + 2 * 4 * 2},
        {"YUY2: two bytes a pixel", VideoFormat::YUY2, 16, 64},
        {"RGB32: four bytes a pixel", VideoFormat::RGB32, 32, 128},
        {"RGB24: three bytes a pixel, rows padded to four bytes", VideoFormat::RGB24, 24, 96},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StridedLayout layout;
        // Width 6 differs from stride 8 so that a size computed from the width shows up: NV12
        // would give 36 bytes instead of 48.
        ASSERT_TRUE(StridedLayoutOf(c.code, 6, 4, 8, layout));
        EXPECT_EQ(layout.pitch, c.pitch);
        EXPECT_EQ(layout.bytes, c.bytes);
    }
    // The table's RGB24 row is 8 * 3 = 24 bytes, already a multiple of 4; only 7 * 3 = 21, rounded
    // up to 24, exercises the padding.
    StridedLayout rgb24;
    ASSERT_TRUE(StridedLayoutOf(VideoFormat::RGB24, 5, 2, 7, rgb24));
    EXPECT_EQ(rgb24.pitch, 24) << "7 pixels of 3 bytes, padded to a multiple of 4";
}

TEST(StridedLayout, RefusesWhatItCannotDescribe) {
    const struct {
        const char* name;
        VideoFormat code;
        // The size limits are tight: 16384 * 4 * 32768 is exactly 2^31, one past the largest
        // signed 32-bit value, and 49152 * 43691 passes it by less than one row. In the last case
        // 0x40000000 * 4 is 2^32, which 32-bit arithmetic would wrap to 0.
        int32_t width, height, stride;
    } cases[] = {
        {"a stride narrower than the picture", VideoFormat::NV12, 8, 4, 6},
        {"an odd 4:2:0 stride", VideoFormat::I420, 6, 4, 7},
        {"an odd 4:2:0 height", VideoFormat::NV12, 6, 3, 8},
        {"no size", VideoFormat::YUY2, 0, 4, 8},
        {"a compressed layout", VideoFormat::MJPG, 6, 4, 8},
        {"a layout outside the catalogue", VideoFormat(999), 6, 4, 8},
        {"more than 31 bits of bytes", VideoFormat::RGB32, 16384, 32768, 16384},
        {"more than 31 bits of RGB24 bytes", VideoFormat::RGB24, 16384, 43691, 16384},
        {"a pitch beyond 31 bits", VideoFormat::RGB32, 2, 1, 0x40000000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StridedLayout layout;
        // A nonzero start proves that the refusal itself clears the pitch.
        layout.pitch = 7;
        EXPECT_FALSE(StridedLayoutOf(c.code, c.width, c.height, c.stride, layout));
        EXPECT_EQ(layout.pitch, 0);
    }
}

}  // namespace
}  // namespace DShow
