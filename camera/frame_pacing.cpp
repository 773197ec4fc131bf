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
