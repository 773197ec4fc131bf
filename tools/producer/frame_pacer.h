// Absolute frame deadlines on a tick counter (the performance counter in the tool). Frame k is
// due at start + k * interval, computed from k each time so that rounding never accumulates.
// A producer that falls more than one interval behind (a slow pipe, a stalled machine) starts a
// new schedule at the current time instead of publishing a burst to catch up.
// Pure logic: no platform headers.
#ifndef VCAM_TOOLS_FRAME_PACER_H
#define VCAM_TOOLS_FRAME_PACER_H

#include <cstdint>

class FramePacer {
public:
    // interval in 100 ns units, frequency in ticks per second, start in ticks.
    FramePacer(std::int64_t interval, std::int64_t frequency, std::int64_t start)
        : interval_(interval), frequency_(frequency), start_(start) {}

    // The tick at which the next frame is due.
    std::int64_t NextDeadline() const { return start_ + TicksOf(index_ * interval_); }

    // Called once a frame has been published at tick `now`: moves on to the next deadline.
    void Advance(std::int64_t now) {
        ++index_;
        if (now - NextDeadline() > TicksOf(interval_)) {
            start_ = now;
            index_ = 0;
        }
    }

    // Ticks of a duration in 100 ns units, without overflowing for any run of a producer.
    std::int64_t TicksOf(std::int64_t duration) const {
        return duration / 10000000 * frequency_ + duration % 10000000 * frequency_ / 10000000;
    }

private:
    std::int64_t interval_;
    std::int64_t frequency_;
    std::int64_t start_;
    std::int64_t index_ = 0;
};

#endif
