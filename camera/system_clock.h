// The frame clock's real clock: the performance counter in 100 ns units; waiting on a
// high-resolution waitable timer where the system has one (Windows 10 1803 on), else sleeping with
// Sleep; either cut short by the waiter's stop request, and by its wake, when it has them. Windows
// only.
#ifndef VCAM_CAMERA_SYSTEM_CLOCK_H
#define VCAM_CAMERA_SYSTEM_CLOCK_H

#include <cstdint>

#include <windows.h>

#include "base/stop_request.h"
#include "camera/frame_pacing.h"

// The performance counter converted to 100 ns units: counter * 10000000.0 / frequency in double
// precision, truncated. The frequency is asked once per process.
std::uint64_t ClockNow();

// Which wait a clock uses: the high-resolution timer when the system gives one (else sleeps), or
// sleeps in any case.
enum class ClockWait { Timer, Sleep };

class SystemPacingClock : public PacingClock {
public:
    // stop (may be null): the waiter's stop request; its event ends a wait early, and
    // StopRequested reports it. wake (may be null): an auto-reset event that ends a wait early
    // too, so that the waiter looks at once at what changed (a stream that starts).
    explicit SystemPacingClock(const Base::StopRequest* stop = nullptr, ClockWait wait = ClockWait::Timer,
                               HANDLE wake = nullptr);
    ~SystemPacingClock() override;
    SystemPacingClock(const SystemPacingClock&) = delete;
    SystemPacingClock& operator=(const SystemPacingClock&) = delete;

    std::uint64_t Now() override { return ClockNow(); }
    bool Sleep(std::uint32_t milliseconds) override;
    void YieldTurn() override { ::Sleep(0); }
    bool HasTimer() const override { return timer_ != nullptr; }
    bool WaitUntil(std::uint64_t due) override;
    // One kernel wait on the signal, the timer (or the whole milliseconds left without one) and
    // the events that end a wait early.
    SignalWait WaitForSignal(void* signal, std::uint64_t due) override;
    bool StopRequested() const override { return stop_ != nullptr && stop_->Requested(); }

private:
    // Waits on the events that end a wait early, and on the timer when it is given; true when the
    // timer ended it (or, without one, the time ran out).
    bool WaitOn(HANDLE timer, DWORD milliseconds);

    const Base::StopRequest* stop_;
    HANDLE ending_[2] = {};  // the stop request's event and the wake, those there are
    DWORD endingCount_ = 0;
    HANDLE timer_ = nullptr;  // the high-resolution timer, or none
};

// Waits on the performance counter until the deadline (see camera/frame_pacing.h).
bool SleepUntil(std::uint64_t deadline);

#endif
