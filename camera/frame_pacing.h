// Waiting for the frame worker's absolute deadlines. Pure logic: the clock and the sleep are
// injected, so the arithmetic is tested without real time (camera/system_clock.h gives the real
// clock: the performance counter and Sleep).
#ifndef VCAM_CAMERA_FRAME_PACING_H
#define VCAM_CAMERA_FRAME_PACING_H

#include <cstdint>

class PacingClock {
public:
    virtual ~PacingClock() = default;
    // The current time in 100 ns units.
    virtual std::uint64_t Now() = 0;
    // Sleeps for about this many milliseconds; 0 only yields the processor. Gives false when the
    // sleep was cut short because the waiter is asked to stop.
    virtual bool Sleep(std::uint32_t milliseconds) = 0;
};

// Waits until clock.Now() >= deadline (100 ns units): a coarse sleep of one millisecond less than
// the whole milliseconds remaining (only when more than one remains), then yields until the
// deadline has passed. True after it has waited (or was asked to stop while waiting), false at once
// when the deadline had already passed.
bool SleepUntil(std::uint64_t deadline, PacingClock& clock);

// A worker that fell further behind its schedule than this many intervals (a host that held a
// delivery, a suspended machine) takes the schedule up from now instead of catching up.
constexpr std::uint64_t kCatchUpIntervals = 2;

// The deadline that follows `deadline` for a worker that is at `now`: one interval later, or, when
// that is more than kCatchUpIntervals intervals in the past, the last deadline of the same phase
// that is not after now (due at once; the ones after it keep their course). skipped is set to the
// number of deadlines left out.
std::uint64_t NextDeadline(std::uint64_t deadline, std::uint64_t interval, std::uint64_t now, std::uint64_t& skipped);

#endif
