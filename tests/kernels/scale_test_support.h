// The scaler tests' shared pieces: pictures, a run of the scaler into a guarded packed buffer or
// into planes with strides of any width and direction, and the fixture that runs a case with
// every level of row kernels.
#ifndef VCAM_TESTS_KERNELS_SCALE_TEST_SUPPORT_H
#define VCAM_TESTS_KERNELS_SCALE_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "kernels/frame_scaler.h"
#include "kernels/scale_rows.h"
#include "tests/kernels/scale_reference.h"

namespace ScaleTest {

using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kGuard = 64;
constexpr std::uint8_t kGuardByte = 0xA5;

inline ScaleSpec Spec(ScaleMode mode, int dw, int dh, int sw, int sh) {
    return ScaleSpec::For(mode).WithSource({sw, sh}).WithTarget({dw, dh});
}

inline std::string Describe(const ScaleSpec& spec) {
    return "mode " + std::to_string(int(spec.mode)) + ": " + std::to_string(spec.sourceWidth) + "x" +
           std::to_string(spec.sourceHeight) + " -> " + std::to_string(spec.targetWidth) + "x" +
           std::to_string(spec.targetHeight);
}

inline Bytes RandomFrame(std::mt19937& rng, std::size_t bytes) {
    Bytes frame(bytes);
    for (auto& b : frame) b = std::uint8_t(rng());
    return frame;
}

// Source with luma 0, 1, 2, ... and chroma 100, 101, ... (small sizes only), easy to read back.
inline Bytes Numbered(int sw, int sh) {
    Bytes frame(ScaleSourceBytes(sw, sh));
    const std::size_t n = std::size_t(sw) * std::size_t(sh);
    for (std::size_t k = 0; k < frame.size(); ++k) frame[k] = std::uint8_t(k < n ? k : 100 + (k - n));
    return frame;
}

// Runs the scaler into a destination of exactly the target size, `offset` bytes into a buffer
// with guard bytes on both sides, filled beforehand with `fill`; checks the guards and returns
// the target bytes. The source should be an allocation of exactly its size, so that the
// sanitizer build catches any read past it.
inline Bytes Scale(const ScaleSpec& spec, const Bytes& source, std::uint8_t fill = 0x5A, std::size_t offset = 0) {
    const std::size_t target = ScaleTargetBytes(spec);
    Bytes out(offset + target + kGuard, kGuardByte);
    std::fill_n(out.begin() + std::ptrdiff_t(offset), target, fill);
    ScaleFrame(spec, out.data() + offset, source.data());
    for (std::size_t k = 0; k < out.size(); ++k) {
        if (k == offset) k += target;
        if (k == out.size()) break;
        EXPECT_EQ(out[k], kGuardByte) << "written outside the target at " << (std::ptrdiff_t(k) - std::ptrdiff_t(offset));
        if (out[k] != kGuardByte) break;
    }
    return Bytes(out.begin() + std::ptrdiff_t(offset), out.begin() + std::ptrdiff_t(offset + target));
}

using ScaleReference::PlaneRows;

// The picture's planes, top row first, taken from its packed layout.
inline Bytes PackedPlaneRows(const ScaleSpec& spec, Bytes packed) {
    return PlaneRows(spec, ScaleTarget::Packed(spec.mode, spec.targetWidth, spec.targetHeight, packed.data()));
}

// Planes of their own, each in a buffer of its own, filled with the guard byte: rows `gap` bytes
// longer than their own bytes, going up in memory where `upwards` (the top row last).
struct StridedPlanes {
    StridedPlanes(const ScaleSpec& spec, std::size_t gap, bool upwards) : spec(spec) {
        for (int p = 0; p < ScalePlaneCount(spec.mode); ++p) {
            const std::size_t stride = ScalePlaneRowBytes(spec.mode, p, spec.targetWidth) + gap;
            const std::size_t rows = std::size_t(ScalePlaneRows(spec.mode, p, spec.targetHeight));
            buffers[p].assign(std::max<std::size_t>(1, stride * rows), kGuardByte);
            std::uint8_t* top = buffers[p].data() + (upwards && rows > 0 ? (rows - 1) * stride : 0);
            target.planes[p] = {top, upwards ? -std::ptrdiff_t(stride) : std::ptrdiff_t(stride)};
        }
    }

    // True when no byte outside the planes' rows changed.
    bool GapsUntouched() const {
        const Bytes rows = PlaneRows(spec, target);
        std::size_t guards = 0;
        for (const Bytes& buffer : buffers) guards += std::size_t(std::count(buffer.begin(), buffer.end(), kGuardByte));
        std::size_t total = 0;
        for (const Bytes& buffer : buffers) total += buffer.size();
        const std::size_t guardsInRows = std::size_t(std::count(rows.begin(), rows.end(), kGuardByte));
        return guards - guardsInRows == total - rows.size();
    }

    ScaleSpec spec;
    Bytes buffers[3];
    ScaleTarget target;
};

// Runs each case with the rows of one level, then goes back to the best.
class AtEveryRowLevel : public ::testing::TestWithParam<ScaleRows::RowLevel> {
protected:
    void SetUp() override { ASSERT_TRUE(ScaleRows::SelectRowLevel(GetParam())); }
    void TearDown() override { ScaleRows::SelectRowLevel(ScaleRows::BestRowLevel()); }
};

inline std::string LevelName(const ::testing::TestParamInfo<ScaleRows::RowLevel>& info) {
    return ScaleRows::RowLevelName(info.param);
}

}  // namespace ScaleTest

#endif
