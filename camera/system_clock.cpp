#include "camera/system_clock.h"

// Windows 10 1803 on; older systems refuse the flag (ERROR_INVALID_PARAMETER). The headers may
// predate it.
#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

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

SystemPacingClock::SystemPacingClock(const Base::StopRequest* stop, ClockWait wait, HANDLE wake) : stop_(stop) {
    const HANDLE events[2] = {stop != nullptr ? stop->Event() : nullptr, wake};
    for (HANDLE event : events)
        if (event != nullptr) ending_[endingCount_++] = event;
    // A plain waitable timer keeps the system's timer resolution (15.6 ms unless someone in the
    // system asked for better), coarser than the millisecond sleeps of the fallback: only the
    // high-resolution one is worth having.
    if (wait == ClockWait::Timer)
        timer_ = CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION,
                                        SYNCHRONIZE | TIMER_MODIFY_STATE);
}

SystemPacingClock::~SystemPacingClock() {
    if (timer_) CloseHandle(timer_);
}

bool SystemPacingClock::WaitOn(HANDLE timer, DWORD milliseconds) {
    // A wait on the events, so that a long frame interval holds up neither the camera's
    // destruction nor a stream that starts; on Windows it is the same kernel wait as Sleep.
    HANDLE handles[3];
    DWORD count = 0;
    if (timer != nullptr) handles[count++] = timer;
    for (DWORD i = 0; i < endingCount_; ++i) handles[count++] = ending_[i];
    if (count == 0) {
        ::Sleep(milliseconds);
        return true;
    }
    const DWORD result = WaitForMultipleObjects(count, handles, FALSE, milliseconds);
    return timer != nullptr ? result == WAIT_OBJECT_0 : result == WAIT_TIMEOUT;
}

bool SystemPacingClock::Sleep(std::uint32_t milliseconds) { return WaitOn(nullptr, milliseconds); }

bool SystemPacingClock::WaitUntil(std::uint64_t due) {
    const std::uint64_t now = ClockNow();
    if (now >= due) return true;
    // A relative due time (negative): the timer runs on the system's interrupt time, not on the
    // performance counter, so only the distance is handed over.
    LARGE_INTEGER relative;
    relative.QuadPart = -LONGLONG(due - now);
    if (!SetWaitableTimer(timer_, &relative, 0, nullptr, nullptr, FALSE)) {
        // Cannot happen with a handle of our own; sleep the whole milliseconds instead.
        return Sleep(DWORD((due - now) / 10000));
    }
    return WaitOn(timer_, INFINITE);
}

PacingClock::SignalWait SystemPacingClock::WaitForSignal(void* signal, std::uint64_t due) {
    HANDLE handles[4];
    DWORD count = 0;
    handles[count++] = signal;  // first: a signal set as the time runs out still counts
    const std::uint64_t now = ClockNow();
    DWORD milliseconds = 0;
    bool timed = false;
    if (now < due) {
        LARGE_INTEGER relative;
        relative.QuadPart = -LONGLONG(due - now);
        timed = timer_ != nullptr && SetWaitableTimer(timer_, &relative, 0, nullptr, nullptr, FALSE);
        if (timed) {
            handles[count++] = timer_;
            milliseconds = INFINITE;
        } else {
            milliseconds = DWORD((due - now) / 10000);
        }
    }
    for (DWORD i = 0; i < endingCount_; ++i) handles[count++] = ending_[i];
    const DWORD result = WaitForMultipleObjects(count, handles, FALSE, milliseconds);
    if (result == WAIT_OBJECT_0) return SignalWait::Signalled;
    if (timed ? result == WAIT_OBJECT_0 + 1 : result == WAIT_TIMEOUT) return SignalWait::Due;
    if (result == WAIT_FAILED) {
        // Not the signal's handle (the camera owns it until the feed closes): wait for the time
        // alone rather than come back at once, which would spin.
        if (now >= due) return SignalWait::Due;
        return (timer_ != nullptr ? WaitUntil(due) : Sleep(DWORD((due - now) / 10000))) ? SignalWait::Due
                                                                                       : SignalWait::Cut;
    }
    return SignalWait::Cut;
}

bool SleepUntil(std::uint64_t deadline) {
    SystemPacingClock clock;
    return SleepUntil(deadline, clock);
}
