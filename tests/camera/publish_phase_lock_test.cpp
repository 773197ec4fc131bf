// The camera's deadlines against a simulated producer: published frames at their own times, a
// camera that probes the write counter kFarProbe and kNearProbe before each deadline and reads it
// at the deadline, and moves its next deadline by what the lock says.
#include "camera/publish_phase_lock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

constexpr std::int64_t kInterval = 333333;
constexpr std::int64_t kMs = 10000;
using Lock = PublishPhaseLock;

struct Producer {
    std::int64_t firstPublish = 0;     // the first frame's publish time
    std::int64_t interval = kInterval;  // its real pace
    std::int64_t declaredInterval = kInterval;  // what its header says
    std::int64_t stopsAt = INT64_MAX;  // no publish from here on
    std::int64_t maxJitter = 0;        // each publish late by 0 to this much (a producer's wake-ups)
    std::uint32_t firstCounter = 1;
    std::int64_t farProbeLateness = 0;  // the camera's far probe wakes this much late
    std::int64_t everyTenthLate = 0;    // every tenth publish comes this much later still
    std::int64_t lateEvery = 0;         // every so many publishes (0: none), one comes lateBy later
    std::int64_t lateBy = 0;

    // The publish times up to `until`, made once.
    std::vector<std::int64_t> Times(std::int64_t until) const {
        std::vector<std::int64_t> times;
        std::uint32_t seed = 12345;
        for (std::int64_t k = 0;; ++k) {
            const std::int64_t nominal = firstPublish + k * interval;
            if (nominal > until || nominal >= stopsAt) break;
            seed = seed * 1103515245u + 12345u;
            const std::int64_t late = maxJitter ? std::int64_t((seed >> 8) % std::uint32_t(maxJitter + 1)) : 0;
            times.push_back(nominal + late + (k % 10 == 9 ? everyTenthLate : 0) +
                            (lateEvery && k % lateEvery == lateEvery - 1 ? lateBy : 0));
        }
        // A late publish never overtakes the next one: the producer publishes in order.
        for (std::size_t i = 1; i < times.size(); ++i) times[i] = std::max(times[i], times[i - 1] + 1);
        return times;
    }
};

// One deadline of the simulated camera.
struct Tick {
    std::int64_t deadline = 0;
    std::int64_t nudge = 0;          // what the lock gave after it
    std::uint32_t advance = 0;       // new frames seen at it
    std::int64_t sinceLastPublish = 0;  // the newest frame's age at the deadline (INT64_MAX: none)
    bool locked = false;
    std::int64_t waited = 0;     // past the deadline, for a late frame (the lock's grace)
    std::uint32_t delivered = 0;  // the counter of the frame the camera then reads
};

std::vector<Tick> Simulate(const Producer& producer, int frames, std::int64_t cameraStart = 0) {
    const std::int64_t end = cameraStart + std::int64_t(frames + 2) * (kInterval + Lock::kMaxNudge);
    const std::vector<std::int64_t> published = producer.Times(end);
    const auto counterAt = [&](std::int64_t t) {
        const auto seen = std::upper_bound(published.begin(), published.end(), t) - published.begin();
        return std::uint32_t(producer.firstCounter + std::uint32_t(seen));
    };
    Lock lock;
    std::vector<Tick> ticks;
    std::int64_t deadline = cameraStart;
    std::uint32_t last = counterAt(deadline);
    for (int i = 0; i < frames; ++i) {
        deadline += kInterval + (ticks.empty() ? 0 : ticks.back().nudge);
        PublishObservation seen;
        seen.producing = true;
        seen.farCounter = counterAt(deadline - Lock::kFarProbe + producer.farProbeLateness);
        seen.farLead = Lock::kFarProbe - producer.farProbeLateness;
        seen.nearCounter = counterAt(deadline - Lock::kNearProbe);
        seen.tickCounter = counterAt(deadline);
        seen.producerInterval = producer.declaredInterval;
        Tick tick;
        tick.deadline = deadline;
        tick.advance = seen.tickCounter - last;
        last = seen.tickCounter;
        const auto newest = std::upper_bound(published.begin(), published.end(), deadline);
        tick.sinceLastPublish = newest == published.begin() ? INT64_MAX : deadline - *(newest - 1);
        tick.nudge = lock.Update(seen, kInterval);
        tick.locked = lock.Locked();
        // The worker's wait for a late frame: in grace steps until the counter moves.
        const std::int64_t graceEnd = deadline + lock.Grace();
        while (tick.waited < lock.Grace() && counterAt(deadline + tick.waited) == seen.tickCounter)
            tick.waited = std::min(tick.waited + Lock::kGraceStep, graceEnd - deadline);
        tick.delivered = counterAt(deadline + tick.waited);
        ticks.push_back(tick);
    }
    return ticks;
}

// Every deadline interval of the run within one nudge of the frame interval.
void ExpectBoundedPace(const std::vector<Tick>& ticks) {
    for (std::size_t i = 1; i < ticks.size(); ++i) {
        const std::int64_t step = ticks[i].deadline - ticks[i - 1].deadline;
        ASSERT_LE(std::llabs(step - kInterval), Lock::kMaxNudge) << "frame " << i;
    }
}

TEST(PublishPhaseLock, EqualRatesAtEveryPhaseConvergeShortlyAfterThePublishAndStay) {
    const struct {
        const char* name;
        std::int64_t phase;  // the producer's first publish after the camera's schedule began
        std::uint32_t firstCounter;
    } cases[] = {
        {"in step", 0, 1},
        {"8 ms after", 8 * kMs, 1},
        {"16 ms after", 16 * kMs, 1},
        {"24 ms after", 24 * kMs, 1},
        {"32 ms after: just before the camera's tick", 32 * kMs, 1},
        {"just after the camera's tick", kInterval + 1000, 1},
        {"the counter wraps while locked", 20 * kMs, 0xFFFFFF00u},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Producer producer;
        producer.firstPublish = c.phase;
        producer.firstCounter = c.firstCounter;
        const std::vector<Tick> ticks = Simulate(producer, 900);
        ExpectBoundedPace(ticks);
        // Lock after kRateFrames, a run of kPhaseFrames early ones, then at most an interval of
        // 1 ms nudges: 5 s is ample.
        for (std::size_t i = 150; i < ticks.size(); ++i) {
            ASSERT_EQ(ticks[i].advance, 1u) << "frame " << i << ": a frame seen twice or never";
            ASSERT_GE(ticks[i].sinceLastPublish, Lock::kNearProbe) << "frame " << i;
            ASSERT_LE(ticks[i].sinceLastPublish, Lock::kFarProbe) << "frame " << i;
            ASSERT_TRUE(ticks[i].locked);
            ASSERT_EQ(ticks[i].nudge, 0) << "frame " << i << ": a locked pace keeps still";
        }
    }
}

TEST(PublishPhaseLock, AProducerThatIsNotAtTheCamerasRateLeavesThePaceAlone) {
    const struct {
        const char* name;
        std::int64_t interval, declared, stopsAt;
    } cases[] = {
        {"25 fps against 30", 400000, kInterval, INT64_MAX},
        {"60 fps against 30", 166667, kInterval, INT64_MAX},
        {"20 fps against 30", 500000, kInterval, INT64_MAX},
        {"its header names another interval", kInterval, 400000, INT64_MAX},
        {"stopped before the camera began", kInterval, kInterval, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Producer producer;
        producer.firstPublish = 5 * kMs;
        producer.interval = c.interval;
        producer.declaredInterval = c.declared;
        producer.stopsAt = c.stopsAt;
        for (const Tick& tick : Simulate(producer, 600)) {
            ASSERT_EQ(tick.nudge, 0);
            ASSERT_FALSE(tick.locked);
        }
    }
}

TEST(PublishPhaseLock, AProducerThatStopsOrChangesRateWhileLockedStopsTheNudges) {
    for (const std::int64_t laterInterval : {std::int64_t(0), std::int64_t(400000)}) {
        SCOPED_TRACE(laterInterval ? "slows to 25 fps" : "stops");
        Producer producer;
        producer.firstPublish = 25 * kMs;
        const std::int64_t change = 300 * kInterval;
        producer.stopsAt = change;
        std::vector<Tick> ticks = Simulate(producer, 300);
        ASSERT_TRUE(ticks.back().locked);
        // The rest of the run, from the change on: no publishes, or publishes at another pace.
        Producer after = producer;
        after.stopsAt = INT64_MAX;
        after.firstPublish = change + 5 * kMs;
        after.interval = laterInterval;
        const std::vector<std::int64_t> first = producer.Times(change);
        const std::vector<std::int64_t> second =
            laterInterval ? after.Times(change + 700 * kInterval) : std::vector<std::int64_t>{};
        std::vector<std::int64_t> published = first;
        published.insert(published.end(), second.begin(), second.end());

        Lock lock;
        std::int64_t deadline = 0, nudge = 0;
        int nudgesAfterChange = 0;
        const auto counterAt = [&](std::int64_t t) {
            return std::uint32_t(std::upper_bound(published.begin(), published.end(), t) - published.begin());
        };
        for (int i = 0; i < 900; ++i) {
            deadline += kInterval + nudge;
            PublishObservation seen{true, counterAt(deadline - Lock::kFarProbe), Lock::kFarProbe,
                                    counterAt(deadline - Lock::kNearProbe), counterAt(deadline), kInterval};
            nudge = lock.Update(seen, kInterval);
            // Once the change is out of the rate span the lock lets go; until then a stopped
            // producer shows no publish to move towards and a slower one at most its first steps.
            if (deadline > change + Lock::kRateFrames * kInterval) nudgesAfterChange += nudge != 0;
        }
        EXPECT_EQ(nudgesAfterChange, 0);
        EXPECT_FALSE(lock.Locked());
    }
}

TEST(PublishPhaseLock, AJitteryProducerMovesThePaceByNoMoreThanTheBound) {
    // Each publish late by up to 2 ms, as a producer's own timer wakes it.
    for (const std::int64_t phase : {std::int64_t(3 * kMs), 17 * kMs, 31 * kMs}) {
        SCOPED_TRACE(phase);
        Producer producer;
        producer.firstPublish = phase;
        producer.maxJitter = 2 * kMs;
        const std::vector<Tick> ticks = Simulate(producer, 1200);
        ExpectBoundedPace(ticks);
        std::int64_t earliest = INT64_MAX, latest = INT64_MIN;
        for (std::size_t i = 300; i < ticks.size(); ++i) {
            ASSERT_EQ(ticks[i].advance, 1u) << "frame " << i;
            // At most the far probe plus the jitter: the earliest publishes set the place.
            ASSERT_LE(ticks[i].sinceLastPublish, Lock::kFarProbe + producer.maxJitter) << "frame " << i;
            // The deadline's place against the camera's own unmoved grid.
            const std::int64_t place = ticks[i].deadline - std::int64_t(i + 1) * kInterval;
            earliest = std::min(earliest, place);
            latest = std::max(latest, place);
        }
        EXPECT_LE(latest - earliest, 2 * Lock::kMaxNudge);
    }
}

TEST(PublishPhaseLock, AProducerOftenLateKeepsTheDeadlinesFarEnoughBehindIt) {
    // One publish in ten 4 ms late: more than the span between the probes and the deadline.
    for (const std::int64_t phase : {std::int64_t(2 * kMs), 20 * kMs}) {
        SCOPED_TRACE(phase);
        Producer producer;
        producer.firstPublish = phase;
        producer.everyTenthLate = 4 * kMs;
        const std::vector<Tick> ticks = Simulate(producer, 1500);
        ExpectBoundedPace(ticks);
        for (std::size_t i = 600; i < ticks.size(); ++i) ASSERT_EQ(ticks[i].advance, 1u) << "frame " << i;
    }
}

// Frames the camera reads twice (and so never reads their successors) from frame `from` on.
int DeliveredTwice(const std::vector<Tick>& ticks, std::size_t from) {
    int twice = 0;
    for (std::size_t i = from; i < ticks.size(); ++i) twice += ticks[i].delivered == ticks[i - 1].delivered;
    return twice;
}

TEST(PublishPhaseLock, ALockedCameraWaitsABoundedGraceForALateFrame) {
    const struct {
        const char* name;
        std::int64_t interval;  // the producer's real pace
        std::int64_t lateEvery, lateBy, stopsAt;
        int twice;        // frames read twice after the lock settled
        int waits;        // ticks that waited past the deadline
    } cases[] = {
        {"punctual: no wait", kInterval, 0, 0, INT64_MAX, 0, 0},
        {"one publish in 50 late by 4 ms: read late, never twice", kInterval, 50, 4 * kMs, INT64_MAX, 0, 12},
        {"late by 9 ms, past the grace: read twice as without it", kInterval, 50, 9 * kMs, INT64_MAX, 12, 12},
        {"a producer that stops: one wait, then the lock lets go", kInterval, 0, 0, 400 * kInterval, 600, 1},
        {"25 fps: never locked, never waits", 400000, 0, 0, INT64_MAX, -1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Producer producer;
        producer.firstPublish = 12 * kMs;
        producer.interval = c.interval;
        producer.lateEvery = c.lateEvery;
        producer.lateBy = c.lateBy;
        producer.stopsAt = c.stopsAt;
        const std::vector<Tick> ticks = Simulate(producer, 1000);
        ExpectBoundedPace(ticks);  // the waits move no deadline
        int waits = 0;
        for (std::size_t i = 400; i < ticks.size(); ++i) {
            waits += ticks[i].waited > 0;
            ASSERT_LE(ticks[i].waited, Lock::kMaxGrace) << "frame " << i;
        }
        EXPECT_EQ(waits, c.waits);
        if (c.twice >= 0) {
            EXPECT_EQ(DeliveredTwice(ticks, 400), c.twice);
        }
    }
}

TEST(PublishPhaseLock, TheGraceIsAQuarterOfAShortIntervalAndAsksForNoProbesOnTime) {
    const struct {
        const char* name;
        std::int64_t interval;
        bool probesOnTime;
        std::int64_t grace;
    } cases[] = {
        {"30 fps", kInterval, true, Lock::kMaxGrace},
        {"30 fps, the worker came to its probes late", kInterval, false, Lock::kMaxGrace},
        {"100 fps", 100000, true, 25000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Lock lock;
        std::uint32_t counter = 1;
        for (int i = 0; i < 40; ++i, ++counter)
            lock.Update(PublishObservation{true, counter - 1, Lock::kFarProbe, counter, counter, c.interval}, c.interval);
        ASSERT_TRUE(lock.Locked());
        EXPECT_EQ(lock.Grace(), 0) << "the frame was there";
        --counter;  // the next frame is late: no probe and no tick sees it
        lock.Update(PublishObservation{true, counter, Lock::kFarProbe, counter, counter, c.interval, c.probesOnTime},
                    c.interval);
        EXPECT_EQ(lock.Grace(), c.grace);
    }
}

TEST(PublishPhaseLock, AFarProbeThatLooksLateMovesNothingEarlier) {
    // Publishing 3 ms before each deadline, in the band; the far probe wakes 2 ms late and so sees
    // each publish already, which alone would read as too early.
    Producer producer;
    producer.firstPublish = kInterval - 3 * kMs;
    producer.farProbeLateness = 2 * kMs;
    const std::vector<Tick> ticks = Simulate(producer, 300);
    for (std::size_t i = 0; i < ticks.size(); ++i) {
        ASSERT_EQ(ticks[i].nudge, 0) << "frame " << i;
        ASSERT_EQ(ticks[i].advance, 1u) << "frame " << i;
    }
    EXPECT_TRUE(ticks.back().locked);
}

TEST(PublishPhaseLock, ANudgedScheduleMovesAtMostOneIntervalInAll) {
    // A producer 0.3 % fast passes the rate check; the lock follows it, but no further than an
    // interval from where it started.
    Producer producer;
    producer.firstPublish = 10 * kMs;
    producer.interval = kInterval - 1000;
    const std::vector<Tick> ticks = Simulate(producer, 3000);
    ExpectBoundedPace(ticks);
    const std::int64_t moved = ticks.back().deadline - 3000 * kInterval;
    EXPECT_GE(moved, -kInterval);
    EXPECT_LE(moved, kInterval);
}

TEST(PublishPhaseLock, NoProducerOrANewOneStartsAfresh) {
    // A producer publishing long before each probe: locked, and moving the deadlines earlier.
    Lock lock;
    for (int i = 0; i < 80; ++i)
        lock.Update(PublishObservation{true, std::uint32_t(i + 1), Lock::kFarProbe, std::uint32_t(i + 1), std::uint32_t(i + 1), kInterval},
                    kInterval);
    ASSERT_TRUE(lock.Locked());
    EXPECT_NE(lock.Offset(), 0);
    EXPECT_EQ(lock.Update(PublishObservation{false, 0, 0, 0, 0, kInterval}, kInterval), 0);
    EXPECT_FALSE(lock.Locked());
    EXPECT_EQ(lock.Offset(), 0);
    // A counter that goes back (another producer's block) is not one frame per frame.
    for (int i = 0; i < 40; ++i)
        lock.Update(PublishObservation{true, std::uint32_t(i + 1), Lock::kFarProbe, std::uint32_t(i + 1), std::uint32_t(i + 1), kInterval},
                    kInterval);
    EXPECT_EQ(lock.Update(PublishObservation{true, 3, Lock::kFarProbe, 3, 3, kInterval}, kInterval), 0);
    EXPECT_FALSE(lock.Locked());
}

}  // namespace
