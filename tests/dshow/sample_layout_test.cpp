// Frames copied into buffers of a wider stride: the planes each layout has, where they go, and the
// layouts and sizes that cannot be described.
#include "dshow/sample_layout.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace DShow {
namespace {

// Checks how StridedLayoutOf turns a layout, a size and a stride in pixels into plane
// descriptions, and how CopyToStrided follows them to move bytes. One test compares the computed
// numbers, one runs a real copy and one feeds in input that must be refused. A layout has to be
// computed successfully before a copy, because the target buffer is sized from its targetBytes.
TEST(StridedLayout, EachLayoutGetsItsPlanesAtTheStride) {
    // The picture is 6 x 4 pixels and the stride 8. An RGB24 row holds 18 bytes padded to 20, so
    // the source takes 80; at the stride it is 24 bytes, already a multiple of four, so the target
    // takes 96.
    const struct {
        const char* name;
        VideoFormat code;
        int64_t sourceBytes, targetBytes;
        std::vector<PlaneCopy> planes;  // offsets, rows, row bytes, strides
    } cases[] = {
        {"NV12: luma, then interleaved chroma at the luma stride", VideoFormat::NV12, 6 * 4 * 3 / 2, 8 * 4 * 3 / 2,
         {{0, 0, 4, 6, 6, 8}, {24, 32, 2, 6, 6, 8}}},
        {"I420: two chroma planes at half the stride", VideoFormat::I420, 36, 48,
         {{0, 0, 4, 6, 6, 8}, {24, 32, 2, 3, 3, 4}, {30, 40, 2, 3, 3, 4}}},
        {"YUY2: two bytes a pixel", VideoFormat::YUY2, 48, 64, {{0, 0, 4, 12, 12, 16}}},
        {"RGB32: four bytes a pixel", VideoFormat::RGB32, 96, 128, {{0, 0, 4, 24, 24, 32}}},
        {"RGB24: three bytes a pixel, rows padded to four bytes", VideoFormat::RGB24, 80, 96,
         {{0, 0, 4, 18, 20, 24}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StridedLayout layout;
        ASSERT_TRUE(StridedLayoutOf(c.code, 6, 4, 8, layout));
        EXPECT_EQ(layout.sourceBytes, c.sourceBytes);
        EXPECT_EQ(layout.targetBytes, c.targetBytes);
        // A mismatch has to end the test here, because the loop below indexes c.planes by the
        // computed count.
        ASSERT_EQ(layout.planeCount, int(c.planes.size()));
        for (int p = 0; p < layout.planeCount; ++p) {
            SCOPED_TRACE(p);
            const PlaneCopy& got = layout.planes[p];
            const PlaneCopy& want = c.planes[size_t(p)];
            EXPECT_EQ(got.sourceOffset, want.sourceOffset);
            EXPECT_EQ(got.targetOffset, want.targetOffset);
            EXPECT_EQ(got.rows, want.rows);
            EXPECT_EQ(got.rowBytes, want.rowBytes);
            EXPECT_EQ(got.sourceStride, want.sourceStride);
            EXPECT_EQ(got.targetStride, want.targetStride);
        }
    }
}

TEST(StridedLayout, CopiesRowsAndLeavesThePaddingAlone) {
    StridedLayout layout;
    ASSERT_TRUE(StridedLayoutOf(VideoFormat::NV12, 2, 2, 4, layout));
    const std::vector<uint8_t> tight = {1, 2, 3, 4, 5, 6};  // two luma rows, one chroma row
    // The 0xEE filler shows which bytes the copy skipped. The target has two luma rows and one
    // chroma row of 4 bytes, 12 in total.
    std::vector<uint8_t> target(size_t(layout.targetBytes), 0xEE);
    CopyToStrided(layout, tight.data(), target.data());
    EXPECT_EQ(target, (std::vector<uint8_t>{1, 2, 0xEE, 0xEE, 3, 4, 0xEE, 0xEE, 5, 6, 0xEE, 0xEE}));
}

// The RGB32 case needs 16384 * 4 * 32768 = 2147483648 bytes, one more than a signed 32-bit size
// can hold.
TEST(StridedLayout, RefusesWhatItCannotDescribe) {
    const struct {
        const char* name;
        VideoFormat code;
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
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StridedLayout layout;
        // A stale count shows that a refusal resets planeCount to 0 and does not merely leave the
        // layout untouched.
        layout.planeCount = 7;
        EXPECT_FALSE(StridedLayoutOf(c.code, c.width, c.height, c.stride, layout));
        EXPECT_EQ(layout.planeCount, 0);
    }
}

}  // namespace
}  // namespace DShow
