#include "camera/frame_clock.h"

#include <algorithm>

bool FrameClock::Run(FrameStep& step) {
    step.Prepare();
    std::uint64_t deadline = clock_.Now();
    PublishPhaseLock phase;
    std::int64_t nudge = 0;
    FrameSlot slot;
    while (!clock_.StopRequested()) {
        const FrameOutcome outcome = step.MakeFrame(slot);
        if (outcome.ended) return false;
        const std::int64_t interval = outcome.frameInterval;
        deadline = NextDeadline(deadline, std::uint64_t(interval), clock_.Now(), slot.skipped) + std::uint64_t(nudge);
        const PublishObservation seen = AwaitDeadline(deadline);
        nudge = phase.Update(seen, interval);
        if (phase.Grace() > 0) AwaitLateFrame(deadline, phase.Grace(), seen.tickCounter);
    }
    return true;
}

PublishObservation FrameClock::AwaitDeadline(std::uint64_t deadline) {
    PublishObservation seen;
    // Without a producer the clock wakes once per frame; with one, twice more to look at its
    // counter just before the deadline.
    std::int64_t interval = 0;
    if (probe_.PublishState(seen.farCounter, interval)) {
        seen.probesOnTime = SleepAbout(deadline - std::uint64_t(PublishPhaseLock::kFarProbe), clock_);
        const std::uint64_t looked = clock_.Now();
        seen.farLead = looked < deadline ? std::int64_t(deadline - looked) : 0;
        seen.producing = probe_.PublishState(seen.farCounter, seen.producerInterval);
        seen.probesOnTime =
            SleepAbout(deadline - std::uint64_t(PublishPhaseLock::kNearProbe), clock_) && seen.probesOnTime;
        seen.producing =
            probe_.PublishState(seen.nearCounter, interval) && interval == seen.producerInterval && seen.producing;
    }
    SleepUntil(deadline, clock_);
    seen.producing =
        seen.producing && probe_.PublishState(seen.tickCounter, interval) && interval == seen.producerInterval;
    return seen;
}

void FrameClock::AwaitLateFrame(std::uint64_t deadline, std::int64_t grace, std::uint32_t seen) {
    // Timer waits of a step each (whole milliseconds where the clock has no fine timer), never a
    // spin; a stop request ends the grace at once (the stop would not let a wait sleep).
    const std::uint64_t end = deadline + std::uint64_t(grace);
    const bool fine = clock_.HasTimer();
    const std::uint64_t step = fine ? std::uint64_t(PublishPhaseLock::kGraceStep) : 10000;
    std::int64_t interval = 0;
    std::uint32_t counter = seen;
    for (std::uint64_t now = clock_.Now(); now < end; now = clock_.Now()) {
        if (!(fine ? clock_.WaitUntil(std::min(end, now + step)) : clock_.Sleep(1))) return;  // stopped
        if (!probe_.PublishState(counter, interval) || counter != seen) return;
    }
}
