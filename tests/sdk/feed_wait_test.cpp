// vcam_feed_wait on the real timers under Wine: every wait ends at or after its deadline, on the
// high-resolution timer and on the plain one older systems get; a late caller returns at once,
// told how late, and the frames after it keep an interval apart; a paced loop publishes one frame
// per wait. Only lower bounds are asserted: a loaded machine makes waits end later, never
// earlier. How late the wake-ups come is printed, not judged.
#include "sdk/vcam_feed.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "sdk/vcam_feed_pacer.h"

namespace {

std::int64_t Now100ns() {
    LARGE_INTEGER now, frequency;
    QueryPerformanceCounter(&now);
    QueryPerformanceFrequency(&frequency);
    return static_cast<std::int64_t>(static_cast<double>(now.QuadPart) * 1e7 / static_cast<double>(frequency.QuadPart));
}

// The timer may run on the system's interrupt time while the deadlines are on the performance
// counter: the two may differ by a tick of the clock at most.
constexpr std::int64_t kClockSlack = 10000;  // 1 ms

TEST(FeedWait, EveryWaitEndsAtOrAfterItsDeadlineOnBothTimers) {
    for (const VcamFeedTimer timer : {VCAM_FEED_TIMER_BEST, VCAM_FEED_TIMER_PLAIN}) {
        SCOPED_TRACE(timer == VCAM_FEED_TIMER_BEST ? "best timer" : "plain timer");
        constexpr std::int64_t interval = 200000;  // 20 ms
        std::unique_ptr<VcamFeedPacer, void (*)(VcamFeedPacer*)> pacer(vcam_feed_pacer_create(interval, timer),
                                                                      vcam_feed_pacer_free);
        ASSERT_TRUE(pacer);
        if (timer == VCAM_FEED_TIMER_PLAIN) {
            EXPECT_FALSE(vcam_feed_pacer_is_precise(pacer.get()));
        }
        const std::int64_t start = Now100ns();
        std::int64_t lateness = 0;
        constexpr int kWaits = 15;
        for (int k = 1; k <= kWaits; ++k) {
            std::int64_t late = -1;
            vcam_feed_pacer_wait(pacer.get(), &late);
            const std::int64_t woke = Now100ns() - start;
            EXPECT_EQ(late, 0) << "wait " << k;
            EXPECT_GE(woke, k * interval - kClockSlack) << "wait " << k << " ended before its deadline";
            lateness += woke - k * interval;
        }
        std::printf("[ INFO     ] %s timer%s: woke %.2f ms after the deadlines on average\n",
                    timer == VCAM_FEED_TIMER_BEST ? "best" : "plain",
                    vcam_feed_pacer_is_precise(pacer.get()) ? " (high-resolution)" : "",
                    static_cast<double>(lateness) / kWaits / 1e4);
    }
}

struct FeedDeleter {
    void operator()(VcamFeed* feed) const { vcam_feed_close(feed); }
};
using Feed = std::unique_ptr<VcamFeed, FeedDeleter>;

Feed Create(std::int64_t interval) {
    VcamFeed* feed = nullptr;
    EXPECT_EQ(vcam_feed_create(64, 48, interval, &feed), VCAM_FEED_OK);
    return Feed(feed);
}

TEST(FeedWait, ALateCallerReturnsAtOnceToldHowLateAndTheNextFrameIsAnIntervalOn) {
    constexpr std::int64_t interval = 200000;  // 20 ms
    Feed feed = Create(interval);
    ASSERT_TRUE(feed);
    std::int64_t late = -1;
    const std::int64_t start = Now100ns();
    ASSERT_EQ(vcam_feed_wait(feed.get(), &late), VCAM_FEED_OK);
    EXPECT_EQ(late, 0);
    // Frame 2 is due 40 ms after the start; the caller comes at 90 ms or later.
    Sleep(70);
    const std::int64_t came = Now100ns();
    ASSERT_EQ(vcam_feed_wait(feed.get(), &late), VCAM_FEED_OK);
    EXPECT_GE(late, came - start - 2 * interval - kClockSlack);
    EXPECT_GE(late, 500000 - kClockSlack);
    // More than an interval behind: the next frame is due an interval after that call, not at once.
    const std::int64_t anew = Now100ns();
    ASSERT_EQ(vcam_feed_wait(feed.get(), &late), VCAM_FEED_OK);
    EXPECT_EQ(late, 0);
    EXPECT_GE(Now100ns() - anew, interval - 2 * kClockSlack);
}

TEST(FeedWait, APacedLoopPublishesOneFramePerWait) {
    Feed feed = Create(100000);  // 100 fps
    ASSERT_TRUE(feed);
    std::vector<std::uint8_t> bgra(64 * 48 * 4, 200);
    for (int i = 0; i < 50; ++i) {
        ASSERT_EQ(vcam_feed_publish_bgra(feed.get(), bgra.data(), 0), VCAM_FEED_OK);
        ASSERT_EQ(vcam_feed_wait(feed.get(), nullptr), VCAM_FEED_OK);
    }
    EXPECT_EQ(vcam_feed_write_counter(feed.get()), 50u);
}

TEST(FeedWait, NoFeedIsAnArgumentError) {
    std::int64_t late = 7;
    EXPECT_EQ(vcam_feed_wait(nullptr, &late), VCAM_FEED_ERROR_ARGUMENT);
    EXPECT_EQ(late, 0);
    EXPECT_EQ(vcam_feed_wait(nullptr, nullptr), VCAM_FEED_ERROR_ARGUMENT);
}

}  // namespace
