// Waiting for the frame worker's absolute deadlines. Pure logic: the clock, its timer and the sleep
// are injected, so the arithmetic is tested without real time (camera/system_clock.h gives the
// real clock: the performance counter, a high-resolution waitable timer where the system has one,
// and Sleep).
#ifndef VCAM_CAMERA_FRAME_PACING_H
#define VCAM_CAMERA_FRAME_PACING_H

#include <cstdint>

// How long before a deadline a timer wait should end, so that the timer's own lateness falls
// within a short final yield instead of past the deadline: about a high percentile of the lateness
// of the timer's recent wake-ups (each wake-up later than the lead raises it by a step, each other
// one lowers it by 1/fallsPerRise of a step, so that the lead settles where one wake-up in
// fallsPerRise + 1 is later than it: the 98th percentile for 49), within a least and a longest
// lead. The yield is a spin, and its CPU is the price of the accuracy: a precise timer (Windows'
// high-resolution one wakes within a fraction of a millisecond) yields for about that fraction;
// a coarser timer, whose lateness goes past the longest lead, is not chased with a longer spin,
// its wake-ups then come up to its lateness after the deadline instead. A single wake-up held up
// for long (a loaded machine) moves the lead by one step only.
class TimerLead {
public:
    static constexpr std::uint64_t kMinTimerLead = 1000;    // 0.1 ms
    static constexpr std::uint64_t kMaxTimerLead = 5000;    // 0.5 ms
    static constexpr std::uint64_t kFirstTimerLead = 5000;  // before any wake-up is seen
    static constexpr std::uint64_t kLeadStep = 900;
    static constexpr std::uint32_t kFallsPerRise = 49;  // the 98th percentile

    TimerLead() = default;
    // Another rule (a benchmark weighs them against each other): the lead stays within
    // [minLead, maxLead] and settles at the 1 - 1 / (fallsPerRise + 1) percentile.
    TimerLead(std::uint64_t minLead, std::uint64_t maxLead, std::uint32_t fallsPerRise);

    std::uint64_t Lead() const { return lead_; }
    // A timer wait due at `due` ended at `woke` (100 ns units).
    void Observe(std::uint64_t due, std::uint64_t woke);

private:
    std::uint64_t minLead_ = kMinTimerLead;
    std::uint64_t maxLead_ = kMaxTimerLead;
    std::uint64_t fall_ = kLeadStep / kFallsPerRise;
    std::uint64_t lead_ = kFirstTimerLead;
};

class PacingClock {
public:
    virtual ~PacingClock() = default;
    // The current time in 100 ns units.
    virtual std::uint64_t Now() = 0;
    // Sleeps for about this many milliseconds (at least 1). Gives false when the sleep was cut
    // short: the waiter is asked to stop, or is woken to look at something now.
    virtual bool Sleep(std::uint32_t milliseconds) = 0;
    // Gives the processor to any other thread that is ready, and comes back at once otherwise. The
    // final stretch before a deadline (at most a timer's lead or two milliseconds) is spent in
    // these, and does not ask whether the waiter is to stop: that costs more (a kernel wait) than
    // the yield itself, and the stop is seen at the deadline a moment later.
    virtual void YieldTurn() = 0;  // (windows.h has a macro Yield)
    // Whether WaitUntil is there: a timer that ends a wait at a time finer than milliseconds.
    virtual bool HasTimer() const { return false; }
    // Waits on the timer until about Now() >= due; false when the wait was cut short, as a Sleep
    // is. Only where HasTimer().
    virtual bool WaitUntil(std::uint64_t due) { return due == 0; }
    // Whether the waiter is asked to stop: a look at a flag, for the loop's look before each round.
    virtual bool StopRequested() const { return false; }

    // What ended a wait on a publish signal.
    enum class SignalWait { Due, Signalled, Cut };
    // Waits until the signal is set or about Now() >= due (a timer wait where HasTimer(), else the
    // whole milliseconds left), whichever comes first; a due already passed only looks whether the
    // signal is set. Signalled when the signal ended it (also when both happened), Cut when the
    // wait was cut short as a Sleep is. signal: a system object the probe gave
    // (PublishProbe::PublishSignal: an event handle on Windows), never null. A clock that cannot
    // wait on one waits for due alone.
    virtual SignalWait WaitForSignal(void* signal, std::uint64_t due);

    TimerLead lead;  // learnt from this clock's timer wake-ups
};

// Waits until clock.Now() >= deadline (100 ns units). With a timer: a timer wait that ends
// clock.lead before the deadline (when more than that remains), then yields until the deadline.
// Without one: a coarse sleep of one millisecond less than the whole milliseconds remaining (only
// when more than one remains), then yields until the deadline. True after it has waited (or its
// wait was cut short, before the deadline), false at once when the deadline had already passed.
bool SleepUntil(std::uint64_t deadline, PacingClock& clock);

// Waits until about the deadline without the final yield: a timer wait, or a sleep of the whole
// milliseconds remaining; for moments that need no precision. False at once for a passed
// deadline, like SleepUntil.
bool SleepAbout(std::uint64_t deadline, PacingClock& clock);

// A worker that fell further behind its schedule than this many intervals (a host that held a
// delivery, a suspended machine) takes the schedule up from now instead of catching up.
constexpr std::uint64_t kCatchUpIntervals = 2;

// The deadline that follows `deadline` for a worker that is at `now`: one interval later, or, when
// that is more than kCatchUpIntervals intervals in the past, the last deadline of the same phase
// that is not after now (due at once; the ones after it keep their course). skipped is set to the
// number of deadlines left out.
std::uint64_t NextDeadline(std::uint64_t deadline, std::uint64_t interval, std::uint64_t now, std::uint64_t& skipped);

#endif
