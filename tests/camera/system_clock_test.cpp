// The frame worker's real waits under the platform: the high-resolution timer (where the system
// gives one) and the sleeping fallback both keep a 30 fps pace and never return before a deadline,
// and a stop request or a wake cuts either short.
#include "camera/system_clock.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

constexpr std::uint64_t kInterval = 333333;

struct WaitCase {
    const char* name;
    ClockWait wait;
};
const WaitCase kWaits[] = {{"timer", ClockWait::Timer}, {"sleep", ClockWait::Sleep}};

TEST(SystemPacingClock, TheFallbackHasNoTimer) {
    EXPECT_FALSE(SystemPacingClock(nullptr, ClockWait::Sleep).HasTimer());
    // Windows 10 1803 on (and Wine, which takes the flag) give the timer.
    RecordProperty("high_resolution_timer", SystemPacingClock(nullptr, ClockWait::Timer).HasTimer() ? "yes" : "no");
}

TEST(SystemPacingClock, EachWaitKeepsThePaceAndNeverEndsBeforeTheDeadline) {
    for (const WaitCase& c : kWaits) {
        SCOPED_TRACE(c.name);
        SystemPacingClock clock(nullptr, c.wait);
        const std::uint64_t start = ClockNow();
        std::uint64_t deadline = start;
        int frames = 0;
        while (ClockNow() - start < 2 * 10000000ull) {
            deadline += kInterval;
            SleepUntil(deadline, clock);
            ASSERT_GE(ClockNow(), deadline) << "frame " << frames;
            ++frames;
        }
        EXPECT_NEAR(double(frames), 60.0, 12.0) << "frames in 2 s at 30 per second";
    }
}

TEST(SystemPacingClock, AStopRequestEndsEitherWaitAndIsReported) {
    for (const WaitCase& c : kWaits) {
        SCOPED_TRACE(c.name);
        Base::StopRequest stop;
        ASSERT_TRUE(stop.Create());
        SystemPacingClock clock(&stop, c.wait);
        EXPECT_FALSE(clock.StopRequested());
        stop.Request();
        EXPECT_TRUE(clock.StopRequested());
        // Ten minutes away: only the stop request can end these in the test's time.
        const std::uint64_t distant = ClockNow() + 600ull * 10000000ull;
        EXPECT_TRUE(SleepUntil(distant, clock));
        EXPECT_TRUE(SleepAbout(distant, clock));
        EXPECT_LT(ClockNow(), distant);
    }
}

}  // namespace

TEST(SystemPacingClock, AWakeEndsOneWaitAndIsNoStop) {
    for (const WaitCase& c : kWaits) {
        SCOPED_TRACE(c.name);
        Base::StopRequest stop;
        ASSERT_TRUE(stop.Create());
        const HANDLE wake = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        ASSERT_NE(wake, nullptr);
        SystemPacingClock clock(&stop, c.wait, wake);
        const std::uint64_t distant = ClockNow() + 600ull * 10000000ull;
        SetEvent(wake);
        EXPECT_TRUE(SleepUntil(distant, clock));
        EXPECT_LT(ClockNow(), distant);
        EXPECT_FALSE(clock.StopRequested());
        // The wake was taken by that wait: the next one runs its course.
        const std::uint64_t soon = ClockNow() + 50 * 10000;
        EXPECT_TRUE(SleepUntil(soon, clock));
        EXPECT_GE(ClockNow(), soon);
        CloseHandle(wake);
    }
}
