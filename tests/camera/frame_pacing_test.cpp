// The deadline arithmetic of SleepUntil, on a clock that moves only when slept on.
#include "camera/frame_pacing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

// Time advances by the milliseconds slept, and by 0.1 ms for each yield (recorded as a sleep of 0).
class FakeClock : public PacingClock {
public:
    explicit FakeClock(std::uint64_t start) : now(start) {}
    std::uint64_t Now() override { return now; }
    bool Sleep(std::uint32_t milliseconds) override {
        EXPECT_GT(milliseconds, 0u) << "a yield is YieldTurn, not a sleep";
        sleeps.push_back(milliseconds);
        now += std::uint64_t(milliseconds) * 10000;
        return sleeps.size() != stopAfter;
    }
    void YieldTurn() override {
        sleeps.push_back(0);
        now += 1000;
    }
    std::uint64_t now;
    std::vector<std::uint32_t> sleeps;
    std::size_t stopAfter = 0;  // the sleep after which the waiter is asked to stop (0: never)
};

constexpr std::uint64_t kStart = 123456789;

// The same clock with a timer that wakes `lateness` after the time it was due, or, when
// `latenesses` is given, each of them in turn.
class FakeTimerClock : public FakeClock {
public:
    using FakeClock::FakeClock;
    bool HasTimer() const override { return true; }
    bool WaitUntil(std::uint64_t due) override {
        timerDues.push_back(due);
        const std::uint64_t late =
            latenesses.empty() ? lateness : latenesses[(timerDues.size() - 1) % latenesses.size()];
        now = std::max(now, due + late);
        return timerDues.size() != stopAfterTimer;
    }
    std::uint64_t lateness = 0;
    std::vector<std::uint64_t> latenesses;
    std::vector<std::uint64_t> timerDues;
    std::size_t stopAfterTimer = 0;
};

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

TEST(SleepUntil, AStopRequestEndsTheCoarseSleepButNotTheFinalYield) {
    FakeClock coarse(kStart);
    coarse.stopAfter = 1;
    EXPECT_TRUE(SleepUntil(kStart + 330000, coarse));
    EXPECT_EQ(coarse.sleeps, std::vector<std::uint32_t>{32});

    // The yields of the last 1.5 ms go on to the deadline: the stop is seen there.
    FakeClock yielding(kStart);
    yielding.stopAfter = 1;
    EXPECT_TRUE(SleepUntil(kStart + 15000, yielding));
    EXPECT_EQ(yielding.sleeps, std::vector<std::uint32_t>(15, 0));
}

// With a timer the wait ends the lead before the deadline, and only that stretch is yielded.
TEST(SleepUntil, WithATimerWaitsUntilTheLeadBeforeTheDeadlineThenYields) {
    const struct {
        const char* name;
        std::uint64_t remaining, lateness;
        std::size_t timerWaits;
    } cases[] = {
        {"33 ms, a punctual timer", 330000, 0, 1},
        {"33 ms, a timer 0.4 ms late", 330000, 4000, 1},
        {"33 ms, a timer 3 ms late: past the deadline, no yield", 330000, 30000, 1},
        {"less than the lead: only yields", 5000, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeTimerClock clock(kStart);
        clock.lateness = c.lateness;
        const std::uint64_t lead = clock.lead.Lead();
        EXPECT_TRUE(SleepUntil(kStart + c.remaining, clock));
        ASSERT_EQ(clock.timerDues.size(), c.timerWaits);
        if (c.timerWaits) {
            EXPECT_EQ(clock.timerDues[0], kStart + c.remaining - lead);
        }
        EXPECT_GE(clock.now, kStart + c.remaining);
        // Yields of 0.1 ms cover what the timer left, and nothing sleeps for milliseconds.
        const std::uint64_t left = c.timerWaits ? (c.lateness >= lead ? 0 : lead - c.lateness) : c.remaining;
        EXPECT_EQ(clock.sleeps.size(), (left + 999) / 1000);
        for (std::uint32_t ms : clock.sleeps) EXPECT_EQ(ms, 0u);
    }
}

TEST(SleepUntil, TheTimersLeadFollowsItsLatenessWithinBounds) {
    // Wake-ups spread evenly over 0-1.9 ms late, in a shuffled order, as a timer that rounds to
    // whole milliseconds on a loaded machine gives them.
    std::vector<std::uint64_t> spread;
    for (std::uint64_t tenths = 0; tenths < 20; ++tenths) spread.push_back(tenths * 7 % 20 * 1000);
    const TimerLead wide(TimerLead::kMinTimerLead, 20000, 49), p90(TimerLead::kMinTimerLead, 20000, 9);
    const struct {
        const char* name;
        TimerLead rule;
        std::uint64_t lateness;
        std::vector<std::uint64_t> latenesses;
        std::uint64_t lead;
    } cases[] = {
        {"punctual: the shortest lead", TimerLead(), 0, {}, TimerLead::kMinTimerLead},
        {"0.4 ms late: just about 0.4 ms", TimerLead(), 4000, {}, 4000},
        {"wakes 10 ms late: the longest lead", TimerLead(), 100000, {}, TimerLead::kMaxTimerLead},
        {"spread to 1.9 ms: the longest lead, not the spread", TimerLead(), 0, spread, TimerLead::kMaxTimerLead},
        {"spread to 1.9 ms, a 2 ms bound: the 98th percentile", wide, 0, spread, 19000},
        {"spread to 1.9 ms, the 90th percentile rule", p90, 0, spread, 18000},
        {"a rule without lead never yields ahead", TimerLead(0, 0, 49), 4000, {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeTimerClock clock(kStart);
        clock.lead = c.rule;
        clock.lateness = c.lateness;
        clock.latenesses = c.latenesses;
        std::uint64_t deadline = kStart;
        double settled = 0;  // the mean lead over the second half
        for (int frame = 0; frame < 2000; ++frame) {
            SleepUntil(deadline += 333333, clock);
            if (frame >= 1000) settled += double(clock.lead.Lead()) / 1000;
        }
        EXPECT_NEAR(settled, double(c.lead), 0.8 * double(TimerLead::kLeadStep));
    }
}

TEST(SleepUntil, AStopRequestEndsATimerWait) {
    FakeTimerClock clock(kStart);
    clock.stopAfterTimer = 1;
    EXPECT_TRUE(SleepUntil(kStart + 330000, clock));
    EXPECT_EQ(clock.timerDues.size(), 1u);
    EXPECT_TRUE(clock.sleeps.empty());
    EXPECT_FALSE(SleepUntil(kStart, clock));
}

TEST(SleepAbout, WaitsOnceWithoutTheFinalYield) {
    FakeTimerClock timer(kStart);
    EXPECT_TRUE(SleepAbout(kStart + 200000, timer));
    EXPECT_EQ(timer.timerDues, std::vector<std::uint64_t>{kStart + 200000});
    EXPECT_TRUE(timer.sleeps.empty());

    FakeClock sleeper(kStart);
    EXPECT_TRUE(SleepAbout(kStart + 205000, sleeper));
    EXPECT_EQ(sleeper.sleeps, std::vector<std::uint32_t>{20});
    EXPECT_FALSE(SleepAbout(kStart, sleeper));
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
