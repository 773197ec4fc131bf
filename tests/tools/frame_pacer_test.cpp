// Absolute frame deadlines: no drift whatever the counter frequency, and no burst after a stall.
#include "tools/producer/frame_pacer.h"

#include <gtest/gtest.h>

namespace {

TEST(FramePacer, DeadlinesAreExactMultiplesOfTheInterval) {
    // 3579545 Hz (the old ACPI timer) makes 333333 units a fraction of a tick: deadlines must be
    // computed from the frame index, not accumulated.
    const std::int64_t frequency = 3579545, start = 1000;
    FramePacer pacer(333333, frequency, start);
    for (std::int64_t k = 0; k < 100000; ++k) {
        const std::int64_t due = pacer.NextDeadline();
        // k * 333333 * 3579545 / 10^7 without overflow: split the product.
        const std::int64_t units = k * 333333;
        const std::int64_t expected =
            start + units / 10000000 * frequency + units % 10000000 * frequency / 10000000;
        ASSERT_EQ(due, expected) << k;
        pacer.Advance(due);
    }
    // After 100000 frames of 1/30 s the schedule is 3333.33 s on, to the tick.
    EXPECT_EQ(pacer.NextDeadline() - start, 3333330 * frequency / 1000);
}

TEST(FramePacer, LongRunsDoNotOverflow) {
    const std::int64_t frequency = 10000000;
    const FramePacer pacer(333333, frequency, 0);
    // A year in 100 ns units.
    EXPECT_EQ(pacer.TicksOf(315360000000000), 315360000000000);
}

TEST(FramePacer, LateFramesKeepTheScheduleUntilAWholeIntervalIsLost) {
    FramePacer pacer(400000, 10000000, 0);
    pacer.Advance(100000);  // published late, but inside the interval: schedule kept
    EXPECT_EQ(pacer.NextDeadline(), 400000);
    pacer.Advance(700000);  // frame 1 at 0.07 s: still on schedule
    EXPECT_EQ(pacer.NextDeadline(), 800000);
    // Frame 2 published at 2.0 s, far behind: the next is due now, not in a burst of catch-ups.
    pacer.Advance(20000000);
    EXPECT_EQ(pacer.NextDeadline(), 20000000);
    pacer.Advance(20000000);
    EXPECT_EQ(pacer.NextDeadline(), 20400000);
}

}  // namespace
