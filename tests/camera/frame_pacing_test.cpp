// The deadline arithmetic of SleepUntil, on a clock that moves only when slept on.
#include "camera/frame_pacing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

// Time advances by the milliseconds slept, and by 0.1 ms for each yield.
class FakeClock : public PacingClock {
public:
    explicit FakeClock(std::uint64_t start) : now(start) {}
    std::uint64_t Now() override { return now; }
    bool Sleep(std::uint32_t milliseconds) override {
        sleeps.push_back(milliseconds);
        now += milliseconds == 0 ? 1000 : std::uint64_t(milliseconds) * 10000;
        return sleeps.size() != stopAfter;
    }
    std::uint64_t now;
    std::vector<std::uint32_t> sleeps;
    std::size_t stopAfter = 0;  // the sleep after which the waiter is asked to stop (0: never)
};

constexpr std::uint64_t kStart = 123456789;

TEST(SleepUntil, ThirtyThreeMillisecondsSleepThirtyTwoThenYieldUntilTheDeadline) {
    FakeClock clock(kStart);
    EXPECT_TRUE(SleepUntil(kStart + 330000, clock));
    ASSERT_GE(clock.sleeps.size(), 2u);
    EXPECT_EQ(clock.sleeps[0], 32u);
    // 32 ms leaves 1 ms: ten yields of 0.1 ms reach the deadline exactly.
    EXPECT_EQ(clock.sleeps, (std::vector<std::uint32_t>{32, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(clock.now, kStart + 330000);
}

TEST(SleepUntil, RemaindersOfLessThanTwoMillisecondsOnlyYield) {
    for (std::uint64_t remaining : {15000u, 19999u, 1u}) {
        FakeClock clock(kStart);
        EXPECT_TRUE(SleepUntil(kStart + remaining, clock));
        ASSERT_FALSE(clock.sleeps.empty());
        for (std::uint32_t ms : clock.sleeps) EXPECT_EQ(ms, 0u) << remaining;
        EXPECT_GE(clock.now, kStart + remaining);
    }
}

TEST(SleepUntil, TwoWholeMillisecondsSleepOne) {
    FakeClock clock(kStart);
    EXPECT_TRUE(SleepUntil(kStart + 25000, clock));
    EXPECT_EQ(clock.sleeps.front(), 1u);
}

TEST(SleepUntil, APassedDeadlineGivesFalseWithoutSleeping) {
    for (std::uint64_t deadline : {kStart, kStart - 1, std::uint64_t(0)}) {
        FakeClock clock(kStart);
        EXPECT_FALSE(SleepUntil(deadline, clock));
        EXPECT_TRUE(clock.sleeps.empty());
    }
}

TEST(SleepUntil, AStopRequestEndsTheWaitBeforeTheDeadline) {
    FakeClock coarse(kStart);
    coarse.stopAfter = 1;
    EXPECT_TRUE(SleepUntil(kStart + 330000, coarse));
    EXPECT_EQ(coarse.sleeps, std::vector<std::uint32_t>{32});

    FakeClock yielding(kStart);
    yielding.stopAfter = 2;
    EXPECT_TRUE(SleepUntil(kStart + 15000, yielding));
    EXPECT_EQ(yielding.sleeps.size(), 2u);
}

}  // namespace

// The schedule after a frame, for a worker at `now` (in intervals of 10 after deadline 1000).
TEST(NextDeadline, KeepsItsCourseUpToTwoIntervalsBehindAndTakesItUpFromNowBeyond) {
    const struct {
        const char* name;
        std::uint64_t now;
        std::uint64_t next;
        std::uint64_t skipped;
    } cases[] = {
        {"early", 1003, 1010, 0},
        {"on time", 1010, 1010, 0},
        {"one interval behind", 1020, 1010, 0},
        {"two intervals behind: still caught up", 1030, 1010, 0},
        {"just over two behind: resumes from now", 1031, 1030, 2},
        {"a long stall: one frame due now, no burst", 1757, 1750, 74},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::uint64_t skipped = 99;
        EXPECT_EQ(NextDeadline(1000, 10, c.now, skipped), c.next);
        EXPECT_EQ(skipped, c.skipped);
        EXPECT_LE(NextDeadline(1000, 10, c.now, skipped), std::max<std::uint64_t>(c.now, 1010));
    }
}
