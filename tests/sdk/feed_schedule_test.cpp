// The deadlines of vcam_feed_wait: absolute, without drift for any counter frequency, a late
// caller told how late and kept on the schedule while less than an interval behind, a new
// schedule for one a whole interval or more behind.
#include "sdk/vcam_feed_schedule.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

// 10 MHz, Windows' usual performance counter; 3.579545 MHz, the ACPI timer's, with which no
// interval is a whole number of ticks.
constexpr std::int64_t kFrequencies[] = {10000000, 3579545, 1000};

TEST(FeedSchedule, FrameKIsDueKIntervalsAfterTheFirstWaitWithoutDrift) {
    for (const std::int64_t f : kFrequencies) {
        SCOPED_TRACE(f);
        VcamFeedSchedule schedule;
        vcam_feed_schedule_start(&schedule, 333333, f);
        const std::int64_t origin = 123456789;
        std::int64_t late = -1;
        std::int64_t now = origin;
        // A caller that is always in time: it comes back exactly at each deadline.
        for (std::int64_t k = 1; k <= 1000000; ++k) {
            const std::int64_t deadline = vcam_feed_schedule_next(&schedule, now, &late);
            // Exactly floor(k * interval * f / 10^7) ticks after the first call (the product stays
            // below 2^63 for a million frames).
            const std::int64_t expected = origin + k * 333333 * f / 10000000;
            if (deadline != expected || late != 0) {
                FAIL() << "frame " << k << ": due at " << deadline << ", expected " << expected << ", late " << late;
            }
            now = deadline;
        }
    }
}

TEST(FeedSchedule, ALateCallerIsToldHowLateAndCatchesUpWithinAnInterval) {
    VcamFeedSchedule schedule;
    vcam_feed_schedule_start(&schedule, 400000, 10000000);  // 40 ms, ticks of 100 ns
    std::int64_t late = -1;
    EXPECT_EQ(vcam_feed_schedule_next(&schedule, 0, &late), 400000);
    EXPECT_EQ(late, 0);
    // Frame 2 is due at 80 ms; the caller comes at 95 ms: told 15 ms, no wait.
    EXPECT_EQ(vcam_feed_schedule_next(&schedule, 950000, &late), 950000);
    EXPECT_EQ(late, 150000);
    // Frame 3 keeps its deadline of 120 ms.
    EXPECT_EQ(vcam_feed_schedule_next(&schedule, 960000, &late), 1200000);
    EXPECT_EQ(late, 0);
}

TEST(FeedSchedule, ACallerAnIntervalOrMoreBehindStartsANewSchedule) {
    const struct {
        std::int64_t comes;  // when the caller asks for frame 2 (due at 80 ms)
        std::int64_t late;
        std::int64_t nextDue;  // frame 3's deadline
    } cases[] = {
        {1199999, 399999, 1200000},  // just under an interval late: still on the schedule
        {1200000, 400000, 1600000},  // an interval late: anew from 120 ms
        {5000000, 4200000, 5400000},  // far behind: anew from 500 ms, no burst of catching up
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.comes);
        VcamFeedSchedule schedule;
        vcam_feed_schedule_start(&schedule, 400000, 10000000);
        std::int64_t late = -1;
        vcam_feed_schedule_next(&schedule, 0, &late);
        EXPECT_EQ(vcam_feed_schedule_next(&schedule, c.comes, &late), c.comes);
        EXPECT_EQ(late, c.late);
        EXPECT_EQ(vcam_feed_schedule_next(&schedule, c.comes, &late), c.nextDue);
        EXPECT_EQ(late, 0);
    }
}

TEST(FeedSchedule, TicksAndDurationsConvertWithoutOverflowForYears) {
    const std::int64_t tenYears = 10LL * 365 * 24 * 3600 * 10000000;  // in 100 ns units
    EXPECT_EQ(vcam_feed_ticks_of(tenYears, 10000000), tenYears);
    EXPECT_EQ(vcam_feed_ticks_of(tenYears, 3579545), tenYears / 10000000 * 3579545);
    EXPECT_EQ(vcam_feed_duration_of(tenYears / 10000000 * 3579545, 3579545), tenYears);
    EXPECT_EQ(vcam_feed_ticks_of(333333, 3579545), 119318);  // 119318.2, rounded down
    EXPECT_EQ(vcam_feed_duration_of(119318, 3579545), 333332);
}

}  // namespace
