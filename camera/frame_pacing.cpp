#include "camera/frame_pacing.h"

bool SleepUntil(std::uint64_t deadline, PacingClock& clock) {
    std::uint64_t now = clock.Now();
    if (now >= deadline) return false;
    const std::uint32_t milliseconds = static_cast<std::uint32_t>((deadline - now) / 10000);
    if (milliseconds > 1 && !clock.Sleep(milliseconds - 1)) return true;
    for (;;) {
        now = clock.Now();
        if (now >= deadline) return true;
        if (!clock.Sleep(0)) return true;
    }
}

std::uint64_t NextDeadline(std::uint64_t deadline, std::uint64_t interval, std::uint64_t now, std::uint64_t& skipped) {
    const std::uint64_t next = deadline + interval;
    skipped = 0;
    if (interval == 0 || now <= next || now - next <= kCatchUpIntervals * interval) return next;
    skipped = (now - next) / interval;
    return next + skipped * interval;
}
