// The frame worker's real clock: the performance counter in 100 ns units, and sleeping with Sleep
// or, when the sleeper has a stop event, with a wait that the stop event cuts short. Windows only.
#ifndef VCAM_CAMERA_SYSTEM_CLOCK_H
#define VCAM_CAMERA_SYSTEM_CLOCK_H

#include <cstdint>

#include <windows.h>

#include "camera/frame_pacing.h"

// The performance counter converted to 100 ns units: counter * 10000000.0 / frequency in double
// precision, truncated. The frequency is asked once per process.
std::uint64_t ClockNow();

class SystemPacingClock : public PacingClock {
public:
    // stopEvent (may be null): a set event ends a coarse sleep early.
    explicit SystemPacingClock(HANDLE stopEvent = nullptr) : stopEvent_(stopEvent) {}
    std::uint64_t Now() override { return ClockNow(); }
    bool Sleep(std::uint32_t milliseconds) override;

private:
    HANDLE stopEvent_;
};

// Waits on the performance counter until the deadline (see camera/frame_pacing.h).
bool SleepUntil(std::uint64_t deadline);

#endif
