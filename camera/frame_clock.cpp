#include "camera/frame_clock.h"

#include <algorithm>

namespace {

// SleepAbout sleeps whole milliseconds where the clock has no fine timer: it may end up to one
// short of its target.
constexpr std::uint64_t kAboutSlack = 10000;

}  // namespace

bool FrameClock::Run(FrameStep& step) {
    step_ = &step;
    step.Prepare();
    std::int64_t pace = firstPace_;
    std::uint64_t deadline = 0;
    FrameSlot slot;
    PublishPhaseLock phase;
    std::int64_t nudge = 0;
    bool begin = true;
    while (!clock_.StopRequested()) {
        const std::uint32_t stretch = step.Stretch();
        if (begin || stretch != stretch_) {
            // A schedule of its own, from now: its deadlines have no phase to keep with the old one.
            stretch_ = stretch;
            deadline = clock_.Now();
            slot = FrameSlot{stretch, 0, 0, false, pace};
            phase = PublishPhaseLock();
            nudge = 0;
            begin = false;
        }
        slot.pace = pace;
        const FrameOutcome outcome = step.MakeFrame(slot);
        if (outcome.then == FrameOutcome::FrontEndGone) return false;
        if (outcome.then == FrameOutcome::StretchBegan) {
            begin = true;
            continue;
        }
        pace = PacedInterval(outcome.frameInterval, pace);
        std::uint64_t skipped = 0;
        deadline = NextDeadline(deadline, std::uint64_t(pace), clock_.Now(), skipped) + std::uint64_t(nudge);
        slot.number += 1 + skipped;
        slot.time += pace * std::int64_t(1 + skipped);
        slot.afterGap = skipped != 0;
        const PublishObservation seen = AwaitDeadline(deadline);
        if (Interrupted()) continue;
        nudge = phase.Update(seen, pace);
        if (phase.Grace() > 0) AwaitLateFrame(deadline, phase.Grace(), seen.tickCounter);
    }
    return true;
}

bool FrameClock::Interrupted() const { return clock_.StopRequested() || step_->Stretch() != stretch_; }

bool FrameClock::Wait(std::uint64_t target, bool precise) {
    for (;;) {
        if (precise) {
            SleepUntil(target, clock_);
        } else {
            SleepAbout(target, clock_);
        }
        if (Interrupted()) return false;
        const std::uint64_t now = clock_.Now();
        if (now >= target || (!precise && target - now < kAboutSlack)) return true;
    }
}

PublishObservation FrameClock::AwaitDeadline(std::uint64_t deadline) {
    PublishObservation seen;
    // Without a producer the clock wakes once per frame; with one, twice more to look at its
    // counter just before the deadline. A wait cut short leaves the observation unfinished: it is
    // not used.
    std::int64_t interval = 0;
    if (probe_.PublishState(seen.farCounter, interval)) {
        const std::uint64_t far = deadline - std::uint64_t(PublishPhaseLock::kFarProbe);
        const std::uint64_t near = deadline - std::uint64_t(PublishPhaseLock::kNearProbe);
        seen.probesOnTime = clock_.Now() < far;
        if (!Wait(far, false)) return seen;
        const std::uint64_t looked = clock_.Now();
        seen.farLead = looked < deadline ? std::int64_t(deadline - looked) : 0;
        seen.producing = probe_.PublishState(seen.farCounter, seen.producerInterval);
        seen.probesOnTime = clock_.Now() < near && seen.probesOnTime;
        if (!Wait(near, false)) return seen;
        seen.producing =
            probe_.PublishState(seen.nearCounter, interval) && interval == seen.producerInterval && seen.producing;
    }
    if (!Wait(deadline, true)) return seen;
    seen.producing =
        seen.producing && probe_.PublishState(seen.tickCounter, interval) && interval == seen.producerInterval;
    return seen;
}

void FrameClock::AwaitLateFrame(std::uint64_t deadline, std::int64_t grace, std::uint32_t seen) {
    // Timer waits of a step each (whole milliseconds where the clock has no fine timer), never a
    // spin; a stop or a wake ends the grace at once.
    const std::uint64_t end = deadline + std::uint64_t(grace);
    const bool fine = clock_.HasTimer();
    const std::uint64_t step = fine ? std::uint64_t(PublishPhaseLock::kGraceStep) : 10000;
    std::int64_t interval = 0;
    std::uint32_t counter = seen;
    for (std::uint64_t now = clock_.Now(); now < end; now = clock_.Now()) {
        if (!(fine ? clock_.WaitUntil(std::min(end, now + step)) : clock_.Sleep(1))) return;
        if (!probe_.PublishState(counter, interval) || counter != seen) return;
    }
}
