// Whether a sample's memory holds a frame at its planes: the one check between a front end's
// description of a buffer (a downstream stride, a 2D buffer's pitch) and the core's writes.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "camera/frame_buffer.h"

namespace {

constexpr std::int64_t kInterval = 333333;

TEST(FrameBuffer, HoldsAFrameOnlyWhereEveryRowLiesInItsMemory) {
    std::vector<std::uint8_t> memory(1 << 16);
    std::uint8_t* const m = memory.data();
    const FrameFormat nv12{FrameLayout::Nv12, 64, 48, kInterval};  // 4608 bytes packed
    const FrameFormat rgb24{FrameLayout::Rgb24, 10, 4, kInterval};  // rows of 30 bytes, 32 packed
    const auto own = [&](std::ptrdiff_t offset, std::ptrdiff_t stride) {
        FrameBuffer buffer{m, memory.size(), {}};
        buffer.planes.planes[0] = {m + offset, stride};
        return buffer;
    };
    const struct {
        const char* name;
        FrameBuffer buffer;
        FrameFormat format;
        bool holds;
    } cases[] = {
        {"packed, exactly as large", FrameBuffer::Packed(nv12, m, 4608), nv12, true},
        {"packed, a byte short", FrameBuffer::Packed(nv12, m, 4607), nv12, false},
        // Rows of 80: luma 48 rows, chroma 24 rows; the last chroma row ends 16 bytes before 80 * 72.
        {"surface, to the end of its last row", FrameBuffer::Surface(nv12, m, 80 * 72 - 16, 80), nv12, true},
        {"surface, a byte short of its last row", FrameBuffer::Surface(nv12, m, 80 * 72 - 17, 80), nv12, false},
        {"surface narrower than the picture", FrameBuffer::Surface(nv12, m, memory.size(), 63), nv12, false},
        {"bitmap bottom row first, packed", FrameBuffer::Packed(rgb24, m, 4 * 32), rgb24, true},
        {"packed bitmap, its top row's padding past the memory", FrameBuffer::Packed(rgb24, m, 4 * 32 - 1), rgb24, false},
        {"bitmap at a pitch, its top row the last in memory", FrameBuffer::Surface(rgb24, m, 3 * 40 + 30, 40), rgb24, true},
        {"bitmap at a pitch, a byte short", FrameBuffer::Surface(rgb24, m, 3 * 40 + 29, 40), rgb24, false},
        {"upward rows, all within", own(3 * 40, -40), rgb24, true},
        {"upward rows, the bottom one before the memory", own(2 * 40, -40), rgb24, false},
        {"rows closer than a row", own(0, 29), rgb24, false},
        {"upward rows closer than a row", own(3 * 40, -29), rgb24, false},
        {"a stride no memory holds", own(0, PTRDIFF_MAX), rgb24, false},
        {"an upward stride no memory holds", own(0, PTRDIFF_MIN), rgb24, false},
        {"a plane before the memory", FrameBuffer{m + 1, memory.size() - 1, ScaleTarget::Packed(ScaleMode::Nv12, 64, 48, m)}, nv12, false},
        {"no memory", FrameBuffer{}, nv12, false},
        {"a layout the core cannot draw", FrameBuffer::Packed(nv12, m, memory.size()), FrameFormat{FrameLayout::Other, 64, 48, kInterval}, false},
        {"no size", FrameBuffer::Packed(nv12, m, memory.size()), FrameFormat{FrameLayout::Nv12, 0, 48, kInterval}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(c.buffer.Holds(c.format), c.holds) << c.name;
}

// A packed BI_RGB frame's rows end in zeros up to a multiple of 4, whatever the buffer held there;
// nothing else is written, and nothing at all in a surface (its owner's bytes between rows), in a
// layout without padding, or in a packed buffer too short for the whole frame.
TEST(FrameBuffer, ZeroesOnlyAPackedBitmapsRowPadding) {
    constexpr std::uint8_t kHeld = 0xAA;
    const FrameFormat rgb24{FrameLayout::Rgb24, 5, 3, kInterval};  // rows of 15 bytes, 16 packed
    const FrameFormat nv12{FrameLayout::Nv12, 6, 4, kInterval};
    const struct {
        const char* name;
        FrameFormat format;
        bool surface;
        std::size_t capacity;
        std::vector<std::size_t> zeroed;  // the offsets expected to be 0 afterwards
    } cases[] = {
        {"packed bitmap", rgb24, false, 48, {15, 31, 47}},
        {"packed bitmap in a larger buffer", rgb24, false, 64, {15, 31, 47}},
        {"packed bitmap a byte short", rgb24, false, 47, {}},
        {"bitmap surface at a pitch of 20", rgb24, true, 60, {}},
        {"packed NV12", nv12, false, 36, {}},
    };
    for (const auto& c : cases) {
        std::vector<std::uint8_t> memory(c.capacity, kHeld);
        const FrameBuffer buffer = c.surface ? FrameBuffer::Surface(c.format, memory.data(), memory.size(), 20)
                                             : FrameBuffer::Packed(c.format, memory.data(), memory.size());
        buffer.ZeroRowPadding(c.format);
        std::vector<std::uint8_t> expected(c.capacity, kHeld);
        for (std::size_t at : c.zeroed) expected[at] = 0;
        EXPECT_EQ(memory, expected) << c.name;
    }
}

}  // namespace
