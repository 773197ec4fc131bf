// The frame clock's world, simulated for its tests and its fuzzer: a clock whose time moves only
// when it is waited on or a frame takes time, a producer publishing (and signalling) at times of
// its own, and a front end that records when each frame was made and which producer frame it would
// take. Pure: a misuse of the clock's interface by the clock goes to Misuse (the tests report it,
// the fuzzer aborts).
#ifndef VCAM_TESTS_CAMERA_FRAME_CLOCK_SIM_H
#define VCAM_TESTS_CAMERA_FRAME_CLOCK_SIM_H

#include <algorithm>
#include <cstdint>
#include <functional>
#include <vector>

#include "camera/frame_clock.h"

namespace frame_clock_sim {

// Where a misuse is told; nothing by default.
inline void (*misuseHandler)(const char* what) = nullptr;
inline void Misuse(const char* what) {
    if (misuseHandler) misuseHandler(what);
}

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
// Or Scripted: set over the spans of `scripted` for its parity, whatever is published.
enum class Signal { None, Protocol, NeverSet, AlwaysSet, Scripted };

// A span [set, reset) in which an event is set.
struct SetSpan {
    std::uint64_t set = 0, reset = 0;
};

class SimProducer : public PublishProbe {
public:
    explicit SimProducer(const SimClock& clock) : clock_(clock) {}
    std::vector<std::uint64_t> publishes;
    std::int64_t interval = kInterval;
    std::uint64_t runningFrom = UINT64_MAX;
    std::uint32_t firstCounter = 1;
    Signal signal = Signal::None;
    std::vector<SetSpan> scripted[2];  // Signal::Scripted: each event's spans, in order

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

inline std::uint64_t SetFrom(const SimEvent& event, std::uint64_t from) {
    const SimProducer& producer = *event.producer;
    switch (producer.signal) {
        case Signal::None:
        case Signal::NeverSet: return UINT64_MAX;
        case Signal::AlwaysSet: return from;
        case Signal::Scripted:
            for (const SetSpan& span : producer.scripted[event.parity])
                if (span.reset > from) return std::max(span.set, from);
            return UINT64_MAX;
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
        if (!made.empty()) Misuse("prepared after a frame");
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
        if (slot.stretch != Stretch()) Misuse("a frame of an ended stretch made");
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

}  // namespace frame_clock_sim

#endif
