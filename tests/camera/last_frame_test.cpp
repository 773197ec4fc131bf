// The kept last whole frame: what goes out again when a read fails, and when nothing does.
#include <gtest/gtest.h>

#include <vector>

#include "camera/last_frame.h"

namespace {

ScaleSpec Spec(ScaleMode mode, int32_t width, int32_t height, int32_t sourceWidth = 64) {
    return ScaleSpec::For(mode).WithSource({sourceWidth, 32}).WithTarget({width, height});
}

TEST(LastFrame, GivesBackTheKeptFrameOnlyForTheSameOutput) {
    const ScaleSpec nv12 = Spec(ScaleMode::Nv12, 8, 4);
    std::vector<uint8_t> frame(ScaleTargetBytes(nv12));
    for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = uint8_t(i * 5 + 1);
    LastFrame last;
    std::vector<uint8_t> sample(256, 0xEE);
    EXPECT_FALSE(last.CopyTo(nv12, {sample.data(), sample.size()})) << "nothing kept yet";

    last.Keep(nv12, {frame.data(), frame.size()});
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
        std::vector<uint8_t> out(256, 0xEE);
        EXPECT_EQ(last.CopyTo(c.spec, {out.data(), c.capacity}), c.copied);
        for (std::size_t i = 0; i < out.size(); ++i) {
            const uint8_t expected = c.copied && i < 48 ? uint8_t(i * 5 + 1) : 0xEE;
            ASSERT_EQ(out[i], expected) << i;
        }
    }

    last.Forget();
    EXPECT_FALSE(last.CopyTo(nv12, {sample.data(), sample.size()}));
    ScaleSpec none = Spec(ScaleMode::Nv12, 0, 4);
    last.Keep(none, {frame.data(), frame.size()});
    EXPECT_FALSE(last.CopyTo(none, {sample.data(), sample.size()}));
}

}  // namespace
