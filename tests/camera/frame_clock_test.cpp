// The frame clock's schedule, run for real against a simulated clock (time moves only when the
// clock is waited on or a frame takes time), a simulated producer publishing at times of its own,
// and a front end that records when each frame was made and which producer frame it would take.
#include "camera/frame_clock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr std::int64_t kMs = 10000;
constexpr std::int64_t kInterval = 333333;
constexpr std::uint64_t kStart = 5000000000;  // the simulated clock's time when a run begins

// A publish signal's event as the simulated producer sets it: the producer answers when it is set.
struct SimEvent {
    const class SimProducer* producer;
    std::uint32_t parity;
};

// The earliest time from `from` on at which the event is set; UINT64_MAX: never.
std::uint64_t SetFrom(const SimEvent& event, std::uint64_t from);

// What a signal's waiter pays for its wake-up.
constexpr std::uint64_t kSignalWakeUp = 500;  // 0.05 ms

// Time moves by what is slept or waited, 0.1 ms per yield, and what a frame takes. A front end's
// wakes (an auto-reset event set at each of the times given) end the wait that is under way then,
// or, set while nobody waits, the next wait at once. It counts its kernel waits (every sleep, timer
// wait and wait or look on a signal) and its yields: the processor time the clock costs.
class SimClock : public PacingClock {
public:
    bool timer = true;
    std::uint64_t timerLateness = 0;  // how late each timer wake-up comes
    bool stop = false;
    std::uint64_t now = kStart;
    std::vector<std::uint64_t> wakes;  // in order
    std::uint64_t waits = 0, yields = 0;

    std::uint64_t Now() override { return now; }
    bool Sleep(std::uint32_t milliseconds) override { return WaitTo(now + std::uint64_t(milliseconds) * kMs); }
    void YieldTurn() override {
        now += 1000;
        ++yields;
    }
    bool HasTimer() const override { return timer; }
    bool WaitUntil(std::uint64_t due) override { return WaitTo(std::max(now, due + timerLateness)); }
    bool StopRequested() const override { return stop; }
    SignalWait WaitForSignal(void* signal, std::uint64_t due) override {
        ++waits;
        if (stop) return SignalWait::Cut;
        const std::uint64_t end =
            due <= now ? now : timer ? due + timerLateness : now + (due - now) / std::uint64_t(kMs) * kMs;
        const std::uint64_t set = SetFrom(*static_cast<const SimEvent*>(signal), now);
        const std::uint64_t first = std::min(set, end);
        if (nextWake_ < wakes.size() && wakes[nextWake_] <= first) {
            now = std::max(now, wakes[nextWake_++]);
            return SignalWait::Cut;
        }
        if (set <= end) {
            if (set > now) now = set + kSignalWakeUp;
            return SignalWait::Signalled;
        }
        now = end;
        return SignalWait::Due;
    }

private:
    bool WaitTo(std::uint64_t end) {
        ++waits;
        if (stop) return false;
        if (nextWake_ < wakes.size() && wakes[nextWake_] <= end) {
            now = std::max(now, wakes[nextWake_++]);
            return false;
        }
        now = end;
        return true;
    }
    std::size_t nextWake_ = 0;
};

// A producer whose frames are published at the given times (the write counter goes up by one at
// each), declaring `interval` in its header, running from `runningFrom` on. Its publish signal, as
// `signal` says: none (a producer of an earlier library), the feed's protocol (event c % 2 set
// while the counter is c, from the first publish on), events that are never set (a producer that
// does not set the events an earlier one left behind), or both events set all the time (a hostile
// producer that signals without publishing, or thousands of times a second: to a waiter the same).
enum class Signal { None, Protocol, NeverSet, AlwaysSet };

class SimProducer : public PublishProbe {
public:
    explicit SimProducer(const SimClock& clock) : clock_(clock) {}
    std::vector<std::uint64_t> publishes;
    std::int64_t interval = kInterval;
    std::uint64_t runningFrom = UINT64_MAX;
    std::uint32_t firstCounter = 1;
    Signal signal = Signal::None;

    void* PublishSignal(std::uint32_t seen) const override {
        if (signal == Signal::None) return nullptr;
        return const_cast<SimEvent*>(&events_[(seen + 1) % 2]);
    }

    // Publishes every `every` from `first` up to `until`, each late by its entry of `late`
    // (cycled; none when empty).
    void PublishEvery(std::uint64_t first, std::int64_t every, std::uint64_t until,
                      const std::vector<std::int64_t>& late = {}) {
        runningFrom = std::min(runningFrom, first);
        for (std::uint64_t t = first, k = 0; t <= until; t += std::uint64_t(every), ++k)
            publishes.push_back(t + std::uint64_t(late.empty() ? 0 : late[k % late.size()]));
        std::sort(publishes.begin(), publishes.end());
    }
    // The counter of the newest frame published by `t`.
    std::uint32_t CounterAt(std::uint64_t t) const {
        return firstCounter + std::uint32_t(std::upper_bound(publishes.begin(), publishes.end(), t) - publishes.begin());
    }
    // When the frame of this counter was published.
    std::uint64_t PublishedAt(std::uint32_t counter) const { return publishes[counter - firstCounter - 1]; }

    bool PublishState(std::uint32_t& counter, std::int64_t& frameInterval) const override {
        if (clock_.now < runningFrom) return false;
        counter = CounterAt(clock_.now);
        frameInterval = interval;
        return true;
    }

private:
    const SimClock& clock_;
    const SimEvent events_[2] = {{this, 0}, {this, 1}};
};

std::uint64_t SetFrom(const SimEvent& event, std::uint64_t from) {
    const SimProducer& producer = *event.producer;
    switch (producer.signal) {
        case Signal::None:
        case Signal::NeverSet: return UINT64_MAX;
        case Signal::AlwaysSet: return from;
        case Signal::Protocol: break;
    }
    const std::vector<std::uint64_t>& publishes = producer.publishes;
    // Publish i makes the counter firstCounter + i + 1 and sets that counter's event.
    std::size_t i = std::size_t(std::upper_bound(publishes.begin(), publishes.end(), from) - publishes.begin());
    if (i > 0 && (producer.firstCounter + i) % 2 == event.parity) return from;  // set by the last publish
    for (; i < publishes.size(); ++i)
        if ((producer.firstCounter + i + 1) % 2 == event.parity) return publishes[i];
    return UINT64_MAX;
}

struct MadeFrame {
    std::uint64_t at = 0;      // the clock when the frame was made
    FrameSlot slot;            // what the clock said of it
    std::uint32_t counter = 0;  // the newest producer frame then
};

// Records every frame; each takes `work` (or what `workOf` says for its number) and paces at
// `interval` (or what `intervalOf` says); the run stops after `frames` frames, or the front end
// ends at frame `endAt`. Its stretch goes up by one at each of `stretchesAt`; frame `lateFor`
// finds, when made, that its stretch has ended meanwhile.
class RecordingStep : public FrameStep {
public:
    RecordingStep(SimClock& clock, const SimProducer& producer) : clock_(clock), producer_(producer) {}
    std::uint64_t prepareTakes = 0;
    std::uint64_t work = 2 * kMs;
    std::function<std::uint64_t(std::size_t)> workOf;
    std::int64_t interval = kInterval;
    std::function<std::int64_t(std::size_t)> intervalOf;
    std::size_t frames = 100;
    std::size_t endAt = SIZE_MAX;
    std::vector<std::uint64_t> stretchesAt;
    std::size_t lateFor = SIZE_MAX;

    int prepared = 0;
    std::uint64_t preparedAt = 0;  // the clock when preparation ended
    std::vector<MadeFrame> made;

    void Prepare() override {
        EXPECT_TRUE(made.empty()) << "prepared after a frame";
        ++prepared;
        clock_.now += prepareTakes;
        preparedAt = clock_.now;
    }
    std::uint32_t Stretch() override {
        return std::uint32_t(std::upper_bound(stretchesAt.begin(), stretchesAt.end(), clock_.now) - stretchesAt.begin());
    }
    FrameOutcome MakeFrame(const FrameSlot& slot) override {
        if (attempts_++ == lateFor) {
            stretchesAt.insert(std::upper_bound(stretchesAt.begin(), stretchesAt.end(), clock_.now), clock_.now);
            return FrameOutcome{FrameOutcome::StretchBegan, interval};
        }
        EXPECT_EQ(slot.stretch, Stretch());
        const std::size_t number = made.size();
        made.push_back(MadeFrame{clock_.now, slot, producer_.CounterAt(clock_.now)});
        clock_.now += workOf ? workOf(number) : work;
        if (made.size() == frames) clock_.stop = true;
        return FrameOutcome{made.size() == endAt ? FrameOutcome::FrontEndGone : FrameOutcome::PaceOn,
                            intervalOf ? intervalOf(number) : interval};
    }

private:
    SimClock& clock_;
    const SimProducer& producer_;
    std::size_t attempts_ = 0;
};

// A clock, a producer and a front end, run together.
struct Rig {
    SimClock clock;
    SimProducer producer{clock};
    RecordingStep step{clock, producer};
    std::int64_t firstPace = kInterval;
    bool Go() { return FrameClock(clock, producer, firstPace).Run(step); }
};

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
        // The deadlines moved a bounded step per frame to get there, and never more than an
        // interval in all: never a frame more than the chosen rate gives.
        for (std::size_t i = 1; i < made.size(); ++i) {
            const std::int64_t step = std::int64_t(made[i].at - made[i - 1].at);
            ASSERT_LE(std::llabs(step - kInterval), PublishSignalLock::Window(kInterval) + PublishSignalLock::kMaxNudge)
                << "frame " << i;
            ASSERT_LE(std::int64_t(i) * kInterval, std::int64_t(made[i].at - made[0].at) + kInterval) << "frame " << i;
        }
        // One wake-up per frame, against the phase lock's three waits and its final yield.
        EXPECT_LT(CostPerFrame(run), 2.5);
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
