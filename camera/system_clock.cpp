#include "camera/system_clock.h"

namespace {

std::uint64_t CounterFrequency() {
    static const std::uint64_t frequency = [] {
        LARGE_INTEGER f;
        return QueryPerformanceFrequency(&f) && f.QuadPart > 0 ? std::uint64_t(f.QuadPart) : std::uint64_t(1);
    }();
    return frequency;
}

}  // namespace

std::uint64_t ClockNow() {
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    return static_cast<std::uint64_t>(double(counter.QuadPart) * 10000000.0 / double(CounterFrequency()));
}

bool SystemPacingClock::Sleep(std::uint32_t milliseconds) {
    if (milliseconds == 0 || !stopEvent_) {
        ::Sleep(milliseconds);
        return !stopEvent_ || WaitForSingleObject(stopEvent_, 0) == WAIT_TIMEOUT;
    }
    return WaitForSingleObject(stopEvent_, milliseconds) == WAIT_TIMEOUT;
}

bool SleepUntil(std::uint64_t deadline) {
    SystemPacingClock clock;
    return SleepUntil(deadline, clock);
}
