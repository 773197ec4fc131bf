/*
 * Turns absolute deadlines in 100 ns units into waits on an injected clock. SleepUntil ends its
 * timer wait early by the clock's learnt lead, feeds the wake-up back through Observe and yields
 * through the rest, while SleepAbout and WaitForSignal skip that yield. NextDeadline steps from
 * the previous deadline, not from now, so lateness does not add up.
 */
#include "camera/frame_pacing.h"

#include <algorithm>

// The smaller bound becomes minLead_, which keeps the range given to clamp valid.
TimerLead::TimerLead(std::uint64_t minLead, std::uint64_t maxLead, std::uint32_t fallsPerRise)
    : minLead_(std::min(minLead, maxLead)),
      maxLead_(maxLead),
      fall_(kLeadStep / std::max<std::uint32_t>(fallsPerRise, 1)),
      lead_(std::clamp(kFirstTimerLead, minLead_, maxLead_)) {}

void TimerLead::Observe(std::uint64_t due, std::uint64_t woke) {
    const std::uint64_t lateness = woke > due ? woke - due : 0;
    // The inner min keeps the unsigned subtraction from wrapping. With the defaults fall_ is 900 /
    // 49 = 18.
    lead_ = lateness > lead_ ? std::min(lead_ + kLeadStep, maxLead_)
                             : std::max(lead_ - std::min(lead_, fall_), minLead_);
}

namespace {

// Yields until the deadline has passed.
void YieldUntil(std::uint64_t deadline, PacingClock& clock) {
    while (clock.Now() < deadline) clock.YieldTurn();
}

}  // namespace

bool SleepUntil(std::uint64_t deadline, PacingClock& clock) {
    const std::uint64_t now = clock.Now();
    if (now >= deadline) return false;
    if (clock.HasTimer()) {
        const std::uint64_t lead = clock.lead.Lead();
        if (deadline - now > lead) {
            const std::uint64_t due = deadline - lead;
            // A cut wait returns before Observe, as its end says nothing about the timer's
            // lateness.
            if (!clock.WaitUntil(due)) return true;
            clock.lead.Observe(due, clock.Now());
        }
        YieldUntil(deadline, clock);
        return true;
    }
    const std::uint32_t milliseconds = static_cast<std::uint32_t>((deadline - now) / 10000);
    // With 35000 units left this sleeps 2 ms and yields the remaining 1.5 ms.
    if (milliseconds > 1 && !clock.Sleep(milliseconds - 1)) return true;
    YieldUntil(deadline, clock);
    return true;
}

bool SleepAbout(std::uint64_t deadline, PacingClock& clock) {
    const std::uint64_t now = clock.Now();
    if (now >= deadline) return false;
    if (clock.HasTimer()) {
        clock.WaitUntil(deadline);
        return true;
    }
    const std::uint32_t milliseconds = static_cast<std::uint32_t>((deadline - now) / 10000);
    if (milliseconds > 0) clock.Sleep(milliseconds);
    return true;
}

PacingClock::SignalWait PacingClock::WaitForSignal(void*, std::uint64_t due) {
    const std::uint64_t now = Now();
    if (now >= due) return SignalWait::Due;
    if (HasTimer()) return WaitUntil(due) ? SignalWait::Due : SignalWait::Cut;
    const std::uint32_t milliseconds = static_cast<std::uint32_t>((due - now) / 10000);
    return milliseconds == 0 || Sleep(milliseconds) ? SignalWait::Due : SignalWait::Cut;
}

std::uint64_t NextDeadline(std::uint64_t deadline, std::uint64_t interval, std::uint64_t now, std::uint64_t& skipped) {
    const std::uint64_t next = deadline + interval;
    skipped = 0;
    // The first two tests guard the division and the unsigned subtraction below. For deadline 100,
    // interval 10 and now 145, next is 110, skipped 3 and the result 140.
    if (interval == 0 || now <= next || now - next <= kCatchUpIntervals * interval) return next;
    skipped = (now - next) / interval;
    return next + skipped * interval;
}
