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
    PublishSignalLock signal;
    bool onSignal = false;        // whether the last slot was paced on the signal
    std::uint32_t lastTick = 0;   // the counter at the last slot's deadline, paced without the signal
    std::int64_t nudge = 0;
    std::int64_t shift = 0;  // the nudges of this stretch, added up
    bool begin = true;
    while (!clock_.StopRequested()) {
        const std::uint32_t stretch = step.Stretch();
        if (begin || stretch != stretch_) {
            // A schedule of its own, from now: its deadlines have no phase to keep with the old one.
            stretch_ = stretch;
            deadline = clock_.Now();
            slot = FrameSlot{stretch, 0, 0, false, pace};
            phase = PublishPhaseLock();
            signal.Restart();
            nudge = 0;
            shift = 0;
            begin = false;
        }
        slot.pace = pace;
        // The counter as the frame is made: a frame published while it is made is the next slot's.
        std::uint32_t made = 0;
        std::int64_t madeInterval = 0;
        const bool producedBefore = probe_.PublishState(made, madeInterval);
        const FrameOutcome outcome = step.MakeFrame(slot);
        if (outcome.then == FrameOutcome::FrontEndGone) return false;
        if (outcome.then == FrameOutcome::StretchBegan) {
            begin = true;
            continue;
        }
        pace = PacedInterval(outcome.frameInterval, pace);
        // Each lock keeps its own nudges within an interval, but starts afresh whenever it takes
        // over again: a producer that keeps making them change over must not move the schedule
        // earlier by an interval each time, which would make frames come faster than the pace.
        nudge = std::max(nudge, -pace - shift);
        shift += nudge;
        std::uint64_t skipped = 0;
        deadline = NextDeadline(deadline, std::uint64_t(pace), clock_.Now(), skipped) + std::uint64_t(nudge);
        slot.number += 1 + skipped;
        slot.time += pace * std::int64_t(1 + skipped);
        slot.afterGap = skipped != 0;

        // The signal while it tells when frames are published; the phase lock otherwise. Each
        // lock starts afresh when its way of pacing takes over: the other one moved the deadlines.
        std::uint32_t counter = 0;
        std::int64_t interval = 0;
        const bool useSignal = probe_.PublishState(counter, interval) && probe_.PublishSignal(counter) != nullptr &&
                               !signal.Silent();
        if (useSignal != onSignal) {
            phase = PublishPhaseLock();
            signal.Restart();
            onSignal = useSignal;
        }
        if (useSignal) {
            const SignalledSlot seen = AwaitSignalled(deadline, pace, producedBefore ? &made : nullptr, signal.Locked());
            if (Interrupted()) continue;
            nudge = signal.Update(seen, pace);
            continue;
        }
        const PublishObservation seen = AwaitDeadline(deadline);
        if (Interrupted()) continue;
        nudge = phase.Update(seen, pace);
        if (seen.producing && seen.tickCounter != lastTick && probe_.PublishSignal(seen.tickCounter - 1) != nullptr) {
            // A new frame: whether the signal came with it, to take the signal up again once it does.
            const bool came = Signalled(seen.tickCounter);
            signal.NoteSignal(came, !came);
        }
        lastTick = seen.tickCounter;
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

PacingClock::SignalWait FrameClock::AwaitSignal(std::uint32_t seen, std::uint64_t due) {
    for (;;) {
        void* const event = probe_.PublishSignal(seen);
        if (event == nullptr) return Wait(due, false) ? PacingClock::SignalWait::Due : PacingClock::SignalWait::Cut;
        const PacingClock::SignalWait end = clock_.WaitForSignal(event, due);
        if (end != PacingClock::SignalWait::Cut) return end;
        if (Interrupted()) return end;
        if (clock_.Now() >= due) return PacingClock::SignalWait::Due;
    }
}

bool FrameClock::Signalled(std::uint32_t counter) {
    void* const event = probe_.PublishSignal(counter - 1);
    return event != nullptr && clock_.WaitForSignal(event, 0) == PacingClock::SignalWait::Signalled;
}

SignalledSlot FrameClock::AwaitSignalled(std::uint64_t deadline, std::int64_t pace, const std::uint32_t* made,
                                         bool locked) {
    using End = PacingClock::SignalWait;
    SignalledSlot slot;
    std::uint32_t seen = 0;
    if (!probe_.PublishState(seen, slot.producerInterval)) {
        Wait(deadline, true);
        return slot;
    }
    slot.producing = true;
    slot.counter = seen;
    const std::uint32_t last = seen;  // the newest frame there was once the last one was made
    const std::uint64_t window = deadline - std::uint64_t(PublishSignalLock::Window(pace));
    // Whether the signal may still be waited on in this slot: one that woke the clock to no new
    // frame is not waited on again until the next slot (a producer that keeps it set would have
    // the clock spin on it).
    bool trusted = true;
    // Where the counter stands now, against `seen`: false when the producer stopped or changed.
    const auto look = [&](std::uint32_t& now) {
        std::int64_t interval = 0;
        slot.producing = probe_.PublishState(now, interval) && interval == slot.producerInterval && slot.producing;
        if (slot.producing) slot.counter = now;
        return slot.producing;
    };
    // A new frame found without a wake on its signal: whether its signal came with it all the same
    // (the clock was not waiting on it then).
    const auto found = [&](std::uint32_t now) {
        if (!slot.published) {
            slot.published = true;
            slot.publishedAt = std::int64_t(clock_.Now()) - std::int64_t(window);
        }
        // Already known not to tell when frames come, the signal needs no look.
        if (slot.unsignalled) return;
        if (Signalled(now)) slot.signalled = true;
        else slot.unsignalled = true;
    };
    // No frame goes out before its window, nor, unless it was just published, before its deadline.
    const auto atDeadline = [&] {
        Wait(deadline, true);
        return slot;
    };

    if (made != nullptr && *made != seen) {
        // Published while the last frame was made, right after its deadline.
        slot.published = true;
        slot.publishedAt = std::int64_t(clock_.Now()) - std::int64_t(window);
    }

    // Before the window: the slot's first publish only shows where the producer publishes.
    std::uint32_t now = seen;
    if (clock_.Now() < window) {
        const End end = AwaitSignal(seen, window);
        if (end == End::Cut) return slot;
        if (!look(now)) return atDeadline();
        if (now != seen && end == End::Signalled) {
            slot.published = true;
            slot.publishedAt = std::int64_t(clock_.Now()) - std::int64_t(window);
            slot.signalled = true;
        } else if (now != seen) {
            found(now);
        } else if (end == End::Signalled) {
            trusted = false;  // a signal for nothing
            slot.unsignalled = true;
        }
        seen = now;
        if (trusted && clock_.Now() < window && !Wait(window, false)) return slot;
    }
    // In the window: the first new frame goes out at once; the deadline is the latest it may come.
    const std::uint64_t lead = clock_.HasTimer() ? clock_.lead.Lead() : 0;
    if (trusted && clock_.Now() + lead < deadline) {
        if (!look(now)) return atDeadline();
        if (now != seen && !slot.published) found(now);
        // A producer at the camera's rate publishes one frame a slot: one that came before the
        // window (it is later than where the lock has put it, behind a run of late ones) is this
        // slot's, and goes out as the window opens rather than at the deadline.
        if (locked && now != last) return slot;
        seen = now;
        const End end = AwaitSignal(seen, deadline - lead);
        if (end == End::Cut) return slot;
        if (!look(now)) return atDeadline();
        if (now != seen && end == End::Signalled) {
            if (!slot.published) {
                slot.published = true;
                slot.publishedAt = std::int64_t(clock_.Now()) - std::int64_t(window);
            }
            slot.signalled = true;
            return slot;
        }
        if (now != seen) {
            found(now);
            return slot;
        }
        if (end == End::Signalled) slot.unsignalled = true;  // a signal for nothing
    }
    if (!Wait(deadline, true)) return slot;
    if (look(now) && now != seen) found(now);
    return slot;
}
