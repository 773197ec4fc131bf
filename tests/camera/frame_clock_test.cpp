// The frame clock's schedule, run for real against a simulated clock (time moves only when the
// clock is waited on or a frame takes time), a simulated producer publishing at times of its own,
// and a front end that records when each frame was made and which producer frame it would take.
#include "camera/frame_clock.h"
#include "tests/camera/frame_clock_sim.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace frame_clock_sim;

// A misuse of the front end's interface fails the test that made it.
[[maybe_unused]] const bool kMisuseReported = (misuseHandler = [](const char* what) { ADD_FAILURE() << what; }, true);

TEST(FrameClock, FramesComeOneIntervalApartFromTheEndOfThePreparation) {
    const struct {
        const char* name;
        bool timer;
        std::uint64_t timerLateness;
        std::uint64_t prepareTakes;
    } cases[] = {
        {"timer, a placeholder that takes 40 ms to load", true, 0, 40 * kMs},
        {"timer 0.4 ms late", true, 4000, 40 * kMs},
        {"sleeping, nothing to load", false, 0, 0},
        {"sleeping, 40 ms to load", false, 0, 40 * kMs},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig run;
        run.clock.timer = c.timer;
        run.clock.timerLateness = c.timerLateness;
        run.step.prepareTakes = c.prepareTakes;
        run.step.frames = 30;
        EXPECT_TRUE(run.Go());
        EXPECT_EQ(run.step.prepared, 1);
        ASSERT_EQ(run.step.made.size(), 30u);
        // The first frame at once after the preparation, every later one at its deadline or within
        // the final yield's 0.1 ms after it: the first interval is an interval like every other.
        for (std::size_t i = 0; i < run.step.made.size(); ++i) {
            const std::uint64_t due = run.step.preparedAt + i * std::uint64_t(kInterval);
            EXPECT_GE(run.step.made[i].at, due) << "frame " << i;
            EXPECT_LT(run.step.made[i].at, due + 1000) << "frame " << i;
            EXPECT_EQ(run.step.made[i].slot.number, i) << "frame " << i;
            EXPECT_EQ(run.step.made[i].slot.time, std::int64_t(i) * kInterval) << "frame " << i;
            EXPECT_FALSE(run.step.made[i].slot.afterGap) << "frame " << i;
        }
    }
}

TEST(FrameClock, ALateFrameIsCaughtUpWithAndAStallTakesTheScheduleUpFromThen) {
    const struct {
        const char* name;
        std::uint64_t stall;  // what frame 3 takes
        // When frames 4 to 7 come, as the deadlines' numbers from the start (fractions: late).
        double at[4];
        std::uint64_t skippedAt4;
    } cases[] = {
        {"frame 3 takes 1.5 intervals: frame 4 comes at once, then on course", kInterval * 3 / 2, {4.5, 5, 6, 7}, 0},
        {"frame 3 takes 2.5 intervals: 4 and 5 back to back, then on course", kInterval * 5 / 2, {5.5, 5.5, 6, 7}, 0},
        {"frame 3 takes 5.2 intervals: the deadlines it missed are left out", kInterval * 52 / 10, {8.2, 9, 10, 11}, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig run;
        run.step.frames = 8;
        run.step.workOf = [&](std::size_t n) { return n == 3 ? c.stall : std::uint64_t(0); };
        run.Go();
        ASSERT_EQ(run.step.made.size(), 8u);
        for (int k = 0; k < 4; ++k) {
            const double at = double(run.step.made[4 + k].at - run.step.preparedAt) / double(kInterval);
            EXPECT_NEAR(at, c.at[k], 0.01) << "frame " << 4 + k;
        }
        // The slots left out count on the schedule: frame numbers and times go on from there.
        EXPECT_EQ(run.step.made[4].slot.afterGap, c.skippedAt4 != 0);
        for (std::size_t i = 4; i < 8; ++i) {
            EXPECT_EQ(run.step.made[i].slot.number, i + c.skippedAt4) << "frame " << i;
            EXPECT_EQ(run.step.made[i].slot.time, std::int64_t(i + c.skippedAt4) * kInterval) << "frame " << i;
        }
        for (std::size_t i = 5; i < 8; ++i) EXPECT_FALSE(run.step.made[i].slot.afterGap) << "frame " << i;
    }
}

TEST(FrameClock, TheOutputsFrameIntervalPacesAndAnUnusableOneKeepsThePace) {
    const struct {
        const char* name;
        std::int64_t firstPace;
        std::vector<std::int64_t> asked;  // what the frames say, in turn
        std::vector<std::int64_t> paced;  // the steps between them
    } cases[] = {
        {"each applies from the next deadline", kInterval, {kInterval, 666666, 666666, 400000, 10000}, {kInterval, 666666, 666666, 400000}},
        {"0, below 1 ms and above 10 s keep the pace", kInterval, {666666, 0, 9999, 100000001, -666666, 400000}, {666666, 666666, 666666, 666666, 666666}},
        {"until the output gives a usable one, the first pace", 500000, {0, 0, 666666, 0}, {500000, 500000, 666666}},
        {"an unusable first pace is the defaults'", 0, {0, 0}, {333333}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig run;
        run.firstPace = c.firstPace;
        run.step.frames = c.asked.size();
        run.step.work = 0;
        run.step.intervalOf = [&](std::size_t n) { return c.asked[n]; };
        run.Go();
        ASSERT_EQ(run.step.made.size(), c.asked.size());
        for (std::size_t i = 1; i < c.paced.size() + 1; ++i) {
            const std::int64_t step = std::int64_t(run.step.made[i].at - run.step.made[i - 1].at);
            EXPECT_GE(step, c.paced[i - 1]) << "frame " << i;
            EXPECT_LT(step, c.paced[i - 1] + 1000) << "frame " << i;
            EXPECT_EQ(run.step.made[i].slot.pace, c.paced[i - 1]) << "frame " << i;
        }
    }
}

TEST(FrameClock, AStretchBeginsItsOwnScheduleWithItsFirstFrameAtOnce) {
    const std::uint64_t begins = kStart + 5 * std::uint64_t(kInterval) + 12 * kMs;  // between two deadlines
    const struct {
        const char* name;
        bool timer;
        bool wake;       // the front end wakes the clock as the stretch begins
        bool producer;   // a producer at the camera's rate: the clock waits for its probes too
        std::uint64_t firstAt;  // when the stretch's first frame comes
        bool signal = false;    // ... or, with its signal, on that
    } cases[] = {
        {"timer, woken", true, true, false, begins},
        {"sleeping, woken", false, true, false, begins},
        {"timer, woken while it waits for its probes", true, true, true, begins},
        {"timer, woken while it waits on the signal", true, true, true, begins, true},
        {"sleeping, woken while it waits on the signal", false, true, true, begins, true},
        {"not woken: the next deadline begins it", true, false, false, kStart + 6 * std::uint64_t(kInterval)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig run;
        run.clock.timer = c.timer;
        run.step.frames = 12;
        run.step.work = 0;
        run.step.stretchesAt = {begins};
        if (c.wake) run.clock.wakes = {begins};
        if (c.producer) run.producer.PublishEvery(kStart + 8 * kMs, kInterval, kStart + 10 * 10000000ull);
        if (c.signal) run.producer.signal = Signal::Protocol;
        run.Go();
        ASSERT_EQ(run.step.made.size(), 12u);
        std::size_t first = 0;
        while (first < 12 && run.step.made[first].slot.stretch == 0) ++first;
        ASSERT_EQ(first, 6u) << "the old stretch had its six deadlines";
        for (std::size_t i = first; i < 12; ++i) {
            const MadeFrame& frame = run.step.made[i];
            const std::uint64_t k = i - first;
            EXPECT_EQ(frame.slot.stretch, 1u);
            EXPECT_EQ(frame.slot.number, k) << "frame " << i;
            EXPECT_EQ(frame.slot.time, std::int64_t(k) * kInterval) << "frame " << i;
            const std::uint64_t due = c.firstAt + k * std::uint64_t(kInterval);
            // On the signal a later frame goes out at its publish inside its window.
            const std::uint64_t earliest =
                c.signal && k > 0 ? due - std::uint64_t(PublishSignalLock::Window(kInterval)) : due;
            EXPECT_GE(frame.at, earliest) << "frame " << i;
            EXPECT_LT(frame.at, due + 1000) << "frame " << i;
        }
    }
}

TEST(FrameClock, AWakeForNoNewStretchLeavesTheScheduleAlone) {
    for (bool producer : {false, true}) {
        SCOPED_TRACE(producer ? "with a producer's probes" : "without a producer");
        Rig run;
        run.step.frames = 10;
        run.step.work = 0;
        run.clock.wakes = {kStart + 2 * std::uint64_t(kInterval) + 5 * kMs, kStart + 4 * std::uint64_t(kInterval) - 2 * kMs};
        if (producer) run.producer.PublishEvery(kStart + 20 * kMs, 400000, kStart + 10 * 10000000ull);
        run.Go();
        ASSERT_EQ(run.step.made.size(), 10u);
        for (std::size_t i = 0; i < 10; ++i) {
            const std::uint64_t due = kStart + i * std::uint64_t(kInterval);
            EXPECT_GE(run.step.made[i].at, due) << "frame " << i;
            EXPECT_LT(run.step.made[i].at, due + 1000) << "frame " << i;
        }
    }
}

TEST(FrameClock, AFrameThatFindsItsStretchEndedIsMadeAgainAtOnceAsTheNewOnesFirst) {
    Rig run;
    run.step.frames = 6;
    run.step.work = 0;
    run.step.lateFor = 3;
    run.Go();
    ASSERT_EQ(run.step.made.size(), 6u);
    // Made where the refused one was due (within the final yield's 0.1 ms), then on its own course.
    EXPECT_NEAR(double(run.step.made[3].at - run.step.made[2].at), double(kInterval), 1000.0);
    EXPECT_EQ(run.step.made[3].slot.stretch, 1u);
    EXPECT_EQ(run.step.made[3].slot.number, 0u);
    EXPECT_EQ(run.step.made[5].slot.number, 2u);
    EXPECT_NEAR(double(run.step.made[5].at - run.step.made[3].at), double(2 * kInterval), 1000.0);
}

// The producer's frames at each camera frame, once the lock had five seconds: each exactly once,
// and each taken 1.5 to 3 ms after its publish.
void ExpectEachProducerFrameOnceShortlyAfterItsPublish(const Rig& run, std::size_t from) {
    const std::vector<MadeFrame>& made = run.step.made;
    for (std::size_t i = from; i < made.size(); ++i) {
        ASSERT_EQ(made[i].counter, made[i - 1].counter + 1) << "frame " << i << ": a producer frame twice or never";
        const std::int64_t age = std::int64_t(made[i].at - run.producer.PublishedAt(made[i].counter));
        ASSERT_GE(age, PublishPhaseLock::kNearProbe) << "frame " << i;
        ASSERT_LE(age, PublishPhaseLock::kFarProbe + 1000) << "frame " << i;
    }
}

// A producer at the camera's own rate, its first publish at a phase after the clock's first frame.
struct PhaseCase {
    const char* name;
    bool timer;
    std::int64_t phase;
};
const PhaseCase kPhaseCases[] = {
    {"in step", true, 0},
    {"8 ms after", true, 8 * kMs},
    {"16 ms after", true, 16 * kMs},
    {"24 ms after", true, 24 * kMs},
    {"32 ms after: just before the camera's deadline", true, 32 * kMs},
    {"just after the camera's deadline", true, kInterval + 1000},
    {"sleeping, 5 ms after", false, 5 * kMs},
    {"sleeping, 16 ms after", false, 16 * kMs},
};

// 450 frames of a run against that producer, with its signal as given.
void RunAtPhase(Rig& run, const PhaseCase& c, Signal signal) {
    run.clock.timer = c.timer;
    run.step.frames = 450;
    run.producer.signal = signal;
    run.producer.PublishEvery(kStart + std::uint64_t(c.phase), kInterval, kStart + 200 * 10000000ull);
    run.Go();
    ASSERT_EQ(run.step.made.size(), 450u);
}

TEST(FrameClock, LocksItsDeadlinesShortlyAfterAProducerAtItsOwnRate) {
    for (const auto& c : kPhaseCases) {
        SCOPED_TRACE(c.name);
        Rig run;
        ASSERT_NO_FATAL_FAILURE(RunAtPhase(run, c, Signal::None));
        ExpectEachProducerFrameOnceShortlyAfterItsPublish(run, 150);
        // The nudges moved the schedule, a bounded step per frame.
        for (std::size_t i = 1; i < run.step.made.size(); ++i) {
            const std::int64_t step = std::int64_t(run.step.made[i].at - run.step.made[i - 1].at);
            ASSERT_LE(std::llabs(step - kInterval), PublishPhaseLock::kMaxNudge + 1000) << "frame " << i;
        }
    }
}

TEST(FrameClock, AProducerAtAnotherRateLeavesTheScheduleAlone) {
    const std::int64_t producerIntervals[] = {400000, 166666, 10000};
    for (std::int64_t producerInterval : producerIntervals) {
        SCOPED_TRACE(producerInterval);
        Rig run;
        run.step.frames = 300;
        run.producer.interval = producerInterval;
        run.producer.PublishEvery(kStart + 8 * kMs, producerInterval, kStart + 200 * 10000000ull);
        run.Go();
        for (std::size_t i = 0; i < run.step.made.size(); ++i) {
            const std::uint64_t due = run.step.preparedAt + i * std::uint64_t(kInterval);
            ASSERT_GE(run.step.made[i].at, due) << "frame " << i;
            ASSERT_LT(run.step.made[i].at, due + 1000) << "frame " << i;
        }
    }
}

TEST(FrameClock, WaitsABoundedGraceForAFrameTheProducerIsLateWith) {
    const struct {
        const char* name;
        bool timer;
        std::int64_t lateBy;  // how late every 40th publish comes
        bool waitedFor;       // whether the frame that follows it shows it
    } cases[] = {
        {"timer, 4 ms late: waited for", true, 4 * kMs, true},
        {"sleeping, 4 ms late: waited for", false, 4 * kMs, true},
        {"timer, 8 ms late: beyond the grace", true, 8 * kMs, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig run;
        run.clock.timer = c.timer;
        run.step.frames = 400;
        run.step.work = 0;
        std::vector<std::int64_t> late(40, 0);
        late[39] = c.lateBy;
        run.producer.PublishEvery(kStart + 16 * kMs, kInterval, kStart + 200 * 10000000ull, late);
        run.Go();
        const std::vector<MadeFrame>& made = run.step.made;
        ASSERT_EQ(made.size(), 400u);
        std::size_t lateFrames = 0;
        for (std::size_t i = 200; i < made.size(); ++i) {
            // The frame due when a late publish was expected.
            const std::uint32_t expected = made[i - 1].counter + 1;
            if (run.producer.PublishedAt(expected) <= made[i].at - std::uint64_t(PublishPhaseLock::kNearProbe) ||
                made[i].counter == expected + 1)
                continue;
            ++lateFrames;
            EXPECT_EQ(made[i].counter == expected, c.waitedFor) << "frame " << i;
            if (c.waitedFor) {
                EXPECT_LE(made[i].at - run.producer.PublishedAt(expected), std::uint64_t(PublishPhaseLock::kGraceStep) + kMs)
                    << "frame " << i << " waited longer than a step past the publish";
            }
        }
        EXPECT_GE(lateFrames, 4u) << "the late publishes did not come where the test expects them";
        // However long a grace lasted, the schedule kept its course.
        for (std::size_t i = 200; i < made.size(); ++i) {
            const std::int64_t step = std::int64_t(made[i].at - made[i - 1].at);
            ASSERT_LT(std::llabs(step - kInterval), PublishPhaseLock::kMaxGrace + PublishPhaseLock::kMaxNudge + kMs)
                << "frame " << i;
        }
    }
}

// Frames made no earlier than their windows, each within the final yield after its deadline at
// the latest: the clock's own schedule (no nudge moved it), whatever the producer did.
void ExpectFramesInTheirWindows(const Rig& run) {
    const std::uint64_t window = std::uint64_t(PublishSignalLock::Window(kInterval));
    for (std::size_t i = 1; i < run.step.made.size(); ++i) {
        const std::uint64_t due = run.step.preparedAt + i * std::uint64_t(kInterval);
        ASSERT_GE(run.step.made[i].at, due - window) << "frame " << i;
        ASSERT_LT(run.step.made[i].at, due + 1000) << "frame " << i;
    }
}

// Waits and yields of the clock per frame made.
double CostPerFrame(const Rig& run) {
    return double(run.clock.waits + run.clock.yields) / double(run.step.made.size());
}

TEST(FrameClock, ASignalledFrameGoesOutRightAfterItsPublishAtTheChosenCadence) {
    for (const auto& c : kPhaseCases) {
        SCOPED_TRACE(c.name);
        Rig run;
        ASSERT_NO_FATAL_FAILURE(RunAtPhase(run, c, Signal::Protocol));
        const std::vector<MadeFrame>& made = run.step.made;
        for (std::size_t i = 60; i < made.size(); ++i) {
            ASSERT_EQ(made[i].counter, made[i - 1].counter + 1) << "frame " << i << ": a producer frame twice or never";
            const std::uint64_t age = made[i].at - run.producer.PublishedAt(made[i].counter);
            ASSERT_LE(age, kSignalWakeUp) << "frame " << i << " waited after its publish";
            ASSERT_EQ(std::int64_t(made[i].at - made[i - 1].at), kInterval) << "frame " << i;
        }
        // The deadlines moved a bounded step per frame to get there (a frame that goes out as its
        // window opens, a millisecond early where the clock sleeps, makes one short step), and
        // never more than an interval in all: never a frame more than the chosen rate gives.
        for (std::size_t i = 1; i < made.size(); ++i) {
            const std::int64_t step = std::int64_t(made[i].at - made[i - 1].at);
            ASSERT_LE(std::llabs(step - kInterval), PublishSignalLock::Window(kInterval) + PublishSignalLock::kMaxNudge + kMs + 1000)
                << "frame " << i;
            ASSERT_LE(std::int64_t(i) * kInterval, std::int64_t(made[i].at - made[0].at) + kInterval) << "frame " << i;
        }
        // One wake-up per frame, against the phase lock's three waits and its final yield.
        EXPECT_LT(CostPerFrame(run), 2.5);
    }
}

TEST(FrameClock, AProducerOnTimeAgainAfterARunOfLateFramesIsNotHeldToTheDeadline) {
    // Frames 100 to 139 of every 200 are published 4 ms late: the lock moves the windows later to
    // them, and the next publishes on time come before the window opens.
    std::vector<std::int64_t> late(200, 0);
    std::fill(late.begin() + 100, late.begin() + 140, 4 * kMs);
    for (bool timer : {true, false}) {
        SCOPED_TRACE(timer ? "timer" : "sleeping");
        Rig run;
        run.clock.timer = timer;
        run.step.frames = 600;
        run.producer.signal = Signal::Protocol;
        run.producer.PublishEvery(kStart + 12 * kMs, kInterval, kStart + 200 * 10000000ull, late);
        run.Go();
        const std::vector<MadeFrame>& made = run.step.made;
        ASSERT_EQ(made.size(), 600u);
        for (std::size_t i = 60; i < made.size(); ++i) {
            ASSERT_EQ(made[i].counter, made[i - 1].counter + 1) << "frame " << i << ": a producer frame twice or never";
            // Out at its publish, or as the window opens at most the lock's margin after it.
            const std::uint64_t age = made[i].at - run.producer.PublishedAt(made[i].counter);
            ASSERT_LE(age, std::uint64_t(PublishSignalLock::kEarlyMargin + kMs)) << "frame " << i;
        }
    }
}

TEST(FrameClock, ASignallingProducerAtAnotherRateIsSampledAtTheChosenRate) {
    const struct {
        const char* name;
        std::int64_t producerInterval;
        bool rightAfterAPublish;  // every frame: faster producers publish in every window
    } cases[] = {
        {"60 fps", 166666, true},
        {"1000 fps", 10000, true},
        {"15 fps: every frame shown, the others at their deadlines", 666666, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig run;
        run.step.frames = 300;
        run.producer.signal = Signal::Protocol;
        run.producer.interval = c.producerInterval;
        run.producer.PublishEvery(kStart + 3 * kMs, c.producerInterval, kStart + 200 * 10000000ull);
        run.Go();
        const std::vector<MadeFrame>& made = run.step.made;
        ASSERT_EQ(made.size(), 300u);
        ExpectFramesInTheirWindows(run);
        // From the first frame whose slot began with the producer running.
        for (std::size_t i = 2; i < made.size(); ++i) {
            ASSERT_GE(made[i].counter, made[i - 1].counter) << "frame " << i;
            if (c.rightAfterAPublish)
                ASSERT_LE(made[i].at - run.producer.PublishedAt(made[i].counter), kSignalWakeUp) << "frame " << i;
            else
                ASSERT_LE(made[i].counter, made[i - 1].counter + 1) << "frame " << i << ": a producer frame never shown";
        }
    }
}

TEST(FrameClock, AHostileSignalNeitherSpeedsTheFramesNorCostsMoreThanTheTimer) {
    // The timer's cost: a producer at the camera's rate without the signal, paced by the phase lock.
    Rig timed;
    timed.step.frames = 300;
    timed.producer.PublishEvery(kStart + 8 * kMs, kInterval, kStart + 200 * 10000000ull);
    timed.Go();
    ASSERT_EQ(timed.step.made.size(), 300u);

    const struct {
        const char* name;
        std::int64_t publishEvery;  // 0: one frame, then nothing
    } cases[] = {
        {"signalled all the time, frames at the camera's rate", kInterval},
        {"signalled all the time, one frame published and no more", 0},
        {"signalled all the time, frames at 1000 fps", 10000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig run;
        run.step.frames = 300;
        run.producer.signal = Signal::AlwaysSet;
        if (c.publishEvery == 0) {
            run.producer.runningFrom = kStart;
            run.producer.publishes = {kStart + 8 * kMs};
        } else {
            run.producer.interval = c.publishEvery;
            run.producer.PublishEvery(kStart + 8 * kMs, c.publishEvery, kStart + 200 * 10000000ull);
        }
        run.Go();
        ASSERT_EQ(run.step.made.size(), 300u);
        ExpectFramesInTheirWindows(run);
        EXPECT_LE(CostPerFrame(run), CostPerFrame(timed));
    }
}

TEST(FrameClock, LocksThatTakeTurnsNeverMoveTheScheduleEarlierThanAnInterval) {
    // A producer 2 % faster than the interval its header declares, whose frames come with their
    // signal for 100 frames, then without it for 100, in turn: each lock chases it earlier, up to
    // its own bound, whenever it takes over.
    Rig run;
    run.step.frames = 1500;
    const std::int64_t every = kInterval * 98 / 100;
    run.producer.PublishEvery(kStart + 5 * kMs, every, kStart + 200 * 10000000ull);
    run.producer.signal = Signal::Scripted;
    const std::vector<std::uint64_t>& publishes = run.producer.publishes;
    for (std::size_t k = 0; k + 1 < publishes.size(); ++k) {
        if ((k / 100) % 2 == 1) continue;
        // Publish k makes counter firstCounter + k + 1 and sets that counter's event.
        run.producer.scripted[(run.producer.firstCounter + k + 1) % 2].push_back(SetSpan{publishes[k], publishes[k + 1]});
    }
    run.Go();
    ASSERT_EQ(run.step.made.size(), 1500u);
    const std::uint64_t window = std::uint64_t(PublishSignalLock::Window(kInterval));
    for (std::size_t i = 2; i < run.step.made.size(); ++i) {
        const MadeFrame& frame = run.step.made[i];
        ASSERT_GE(frame.at, run.step.preparedAt + (frame.slot.number - 1) * std::uint64_t(kInterval) - window)
            << "frame " << i << ": frames faster than the pace";
    }
}

TEST(FrameClock, EventsThatAreNeverSetLeaveTheFeedToThePhaseLock) {
    // A producer that does not signal, in a feed whose events an earlier producer left behind.
    Rig run;
    ASSERT_NO_FATAL_FAILURE(RunAtPhase(run, kPhaseCases[3], Signal::NeverSet));
    ExpectEachProducerFrameOnceShortlyAfterItsPublish(run, 150);
}

TEST(FrameClock, AWorkerBusyPastAPublishTakesThatFrameAtOnceAndLosesNone) {
    Rig run;
    run.step.frames = 300;
    run.step.work = 0;
    run.step.workOf = [](std::size_t n) { return n == 200 ? std::uint64_t(kInterval) * 3 / 2 : std::uint64_t(0); };
    run.producer.signal = Signal::Protocol;
    run.producer.PublishEvery(kStart + 12 * kMs, kInterval, kStart + 200 * 10000000ull);
    run.Go();
    const std::vector<MadeFrame>& made = run.step.made;
    ASSERT_EQ(made.size(), 300u);
    for (std::size_t i = 100; i < made.size(); ++i)
        ASSERT_EQ(made[i].counter, made[i - 1].counter + 1) << "frame " << i << ": a producer frame twice or never";
    // The frame published while the worker was busy goes out as it is free, the next one right
    // after its publish again.
    EXPECT_EQ(made[201].at, made[200].at + std::uint64_t(kInterval) * 3 / 2);
    for (std::size_t i = 202; i < made.size(); ++i)
        ASSERT_LE(made[i].at - run.producer.PublishedAt(made[i].counter), kSignalWakeUp) << "frame " << i;
}

TEST(FrameClock, AStopIsSeenBeforeTheNextFrameAndAnEndedFrontEndIsLeftAtOnce) {
    Rig stopped;
    stopped.step.frames = 3;  // asks for the stop during its third frame
    EXPECT_TRUE(stopped.Go());
    EXPECT_EQ(stopped.step.made.size(), 3u);

    Rig stoppedFirst;
    stoppedFirst.clock.stop = true;
    EXPECT_TRUE(stoppedFirst.Go());
    EXPECT_EQ(stoppedFirst.step.prepared, 1);
    EXPECT_TRUE(stoppedFirst.step.made.empty());

    Rig ended;
    ended.step.endAt = 2;
    EXPECT_FALSE(ended.Go());
    EXPECT_EQ(ended.step.made.size(), 2u);
}

}  // namespace
