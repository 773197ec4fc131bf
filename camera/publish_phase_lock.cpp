#include "camera/publish_phase_lock.h"

#include <algorithm>

void PublishPhaseLock::Restart() {
    hasTick_ = false;
    frames_ = 0;
    next_ = 0;
    sum_ = 0;
    early_ = 0;
    close_ = 0;
    offset_ = 0;
    locked_ = false;
    grace_ = 0;
}

std::int64_t PublishPhaseLock::Update(const PublishObservation& seen, std::int64_t interval) {
    // Only a producer at the camera's interval, and an interval that leaves room for the window
    // and a nudge both ways, can be locked to.
    if (!seen.producing || seen.producerInterval != interval || interval <= 2 * (kFarProbe + kMaxNudge)) {
        Restart();
        return 0;
    }
    grace_ = 0;
    if (!hasTick_) {
        hasTick_ = true;
        lastTick_ = seen.tickCounter;
        return 0;
    }
    // Unsigned differences follow the counter through its wrap.
    const std::uint32_t advance = seen.tickCounter - lastTick_;
    const std::uint32_t sinceFar = seen.tickCounter - seen.farCounter;
    const std::uint32_t sinceNear = seen.tickCounter - seen.nearCounter;
    lastTick_ = seen.tickCounter;

    if (frames_ == kRateFrames) sum_ -= advances_[next_];
    else ++frames_;
    advances_[next_] = std::min<std::uint32_t>(advance, 1000);  // a wild step cannot overflow the sum
    sum_ += advances_[next_];
    next_ = (next_ + 1) % kRateFrames;

    // One frame per frame over the whole span; a crossing (a frame seen twice, then two new at
    // once) may leave one more or one less inside it. Probes that saw more than the tick mean a
    // counter that went back: a new producer.
    locked_ = frames_ == kRateFrames && sum_ + 1 >= std::uint32_t(kRateFrames) && sum_ <= kRateFrames + 1u &&
              advance <= 2 && sinceNear <= sinceFar && sinceFar <= advance;
    // A worker behind its schedule waits only what is left of the grace (it counts from the
    // deadline); a fraction of the interval, so that it ends well before the next probes.
    if (locked_ && advance == 0) grace_ = std::min(kMaxGrace, interval / 4);
    if (!locked_ || !seen.probesOnTime) return 0;

    // A producer's publishes come late by its own jitter, never early: only a run of frames all
    // published before the far probe shows the deadline to be late, while a couple of publishes
    // too close to the deadline among the last second's show it too early for that jitter.
    const bool close = advance == 0 || sinceNear != 0;
    const bool early = !close && sinceFar == 0 && seen.farLead >= kFarProbeFloor;
    static_assert(kPhaseFrames == 32, "one bit of close_ per frame");
    close_ = (close_ << 1) | (close ? 1u : 0u);
    if (early) early_ = std::min(early_ + 1, kPhaseFrames);
    else if (!(sinceFar == 0 && !close)) early_ = 0;  // a far probe that looked late tells nothing

    std::int64_t nudge = 0;
    if (__builtin_popcount(close_) >= kCloseFrames) {
        nudge = kMaxNudge;
        close_ = 0;
        early_ = 0;
    } else if (early_ == kPhaseFrames) {
        nudge = -kMaxNudge;
    }
    nudge = std::clamp(offset_ + nudge, -interval, interval) - offset_;
    offset_ += nudge;
    return nudge;
}
