// The kept last whole frame: what goes out again when a read fails, and when nothing does; kept
// from a sample of any row layout and given back at another, row for row.
#include <gtest/gtest.h>

#include <vector>

#include "camera/last_frame.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The source height stays 32; only the source width can vary, so a case can change the source and
// leave the output alone.
ScaleSpec Spec(ScaleMode mode, int32_t width, int32_t height, int32_t sourceWidth = 64) {
    return ScaleSpec::For(mode).WithSource({sourceWidth, 32}).WithTarget({width, height});
}

FrameFormat FormatOf(const ScaleSpec& spec) {
    const FrameLayout layout = spec.mode == ScaleMode::I420 ? FrameLayout::I420 : FrameLayout::Nv12;
    return FrameFormat{layout, spec.targetWidth, spec.targetHeight, 333333};
}

TEST(LastFrame, GivesBackTheKeptFrameOnlyForTheSameOutput) {
    const ScaleSpec nv12 = Spec(ScaleMode::Nv12, 8, 4);
    Bytes frame(ScaleTargetBytes(nv12));
    for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = uint8_t(i * 5 + 1);
    LastFrame last;
    Bytes sample(256, 0xEE);
    EXPECT_FALSE(last.CopyTo(nv12, FrameBuffer::Packed(FormatOf(nv12), sample.data(), sample.size()))) << "nothing kept yet";

    last.Keep(nv12, FrameBuffer::Packed(FormatOf(nv12), frame.data(), frame.size()));
    frame.assign(frame.size(), 0);  // the sample it came from is reused
    const struct {
        const char* name;
        ScaleSpec spec;
        std::size_t capacity;
        bool copied;
    } cases[] = {
        {"same output", nv12, sample.size(), true},
        {"another source size, same output", Spec(ScaleMode::Nv12, 8, 4, 128), sample.size(), true},
        {"sample exactly as large", nv12, 48, true},
        {"sample one byte short", nv12, 47, false},
        {"another layout", Spec(ScaleMode::I420, 8, 4), sample.size(), false},
        {"another size", Spec(ScaleMode::Nv12, 4, 8), sample.size(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes out(256, 0xEE);
        EXPECT_EQ(last.CopyTo(c.spec, FrameBuffer::Packed(FormatOf(c.spec), out.data(), c.capacity)), c.copied);
        for (std::size_t i = 0; i < out.size(); ++i) {
            const uint8_t expected = c.copied && i < 48 ? uint8_t(i * 5 + 1) : 0xEE;
            ASSERT_EQ(out[i], expected) << i;
        }
    }

    last.Forget();
    EXPECT_FALSE(last.CopyTo(nv12, FrameBuffer::Packed(FormatOf(nv12), sample.data(), sample.size())));
    ScaleSpec none = Spec(ScaleMode::Nv12, 0, 4);
    last.Keep(none, FrameBuffer::Packed(FormatOf(none), frame.data(), frame.size()));
    EXPECT_FALSE(last.CopyTo(none, FrameBuffer::Packed(FormatOf(none), sample.data(), sample.size())));
}

// A frame kept from a surface of a wider pitch is its rows, and goes back into a packed sample and
// into another surface row for row, leaving the bytes between the rows alone.
TEST(LastFrame, KeepsAndGivesBackTheRowsOfSurfacesOfAnyPitch) {
    const ScaleSpec i420 = Spec(ScaleMode::I420, 6, 4);
    const FrameFormat format = FormatOf(i420);
    // Rows of 10 bytes: luma 4 rows, then U and V 2 rows each at 5 bytes a row.
    Bytes surface(10 * 4 + 2 * 5 * 2, 0xEE);
    const FrameBuffer wide = FrameBuffer::Surface(format, surface.data(), surface.size(), 10);
    uint8_t value = 1;
    const std::size_t rowBytes[] = {6, 3, 3};
    for (int p = 0; p < 3; ++p)
        for (int32_t i = 0; i < ScalePlaneRows(ScaleMode::I420, p, 4); ++i)
            for (std::size_t b = 0; b < rowBytes[p]; ++b) wide.planes.planes[p].data[i * wide.planes.planes[p].stride + b] = value++;
    LastFrame last;
    last.Keep(i420, wide);

    Bytes packed(ScaleTargetBytes(i420), 0);
    ASSERT_TRUE(last.CopyTo(i420, FrameBuffer::Packed(format, packed.data(), packed.size())));
    Bytes counted(packed.size());
    for (std::size_t k = 0; k < counted.size(); ++k) counted[k] = uint8_t(k + 1);
    EXPECT_EQ(packed, counted) << "the packed rows, in order";

    Bytes other(surface.size(), 0x77);
    ASSERT_TRUE(last.CopyTo(i420, FrameBuffer::Surface(format, other.data(), other.size(), 10)));
    for (std::size_t k = 0; k < other.size(); ++k) {
        const bool between = surface[k] == 0xEE;
        EXPECT_EQ(other[k], between ? 0x77 : surface[k]) << k;
    }
    // The last V row starts at 4 * 10 + 5 + 5 and holds 3 bytes: the surface needs 58 of its 60.
    EXPECT_TRUE(last.CopyTo(i420, FrameBuffer::Surface(format, other.data(), 58, 10)));
    EXPECT_FALSE(last.CopyTo(i420, FrameBuffer::Surface(format, other.data(), 57, 10)))
        << "a surface a byte short of its last row";
}

}  // namespace
