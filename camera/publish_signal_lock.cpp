#include "camera/publish_signal_lock.h"

#include <algorithm>

void PublishSignalLock::Restart() {
    hasCounter_ = false;
    frames_ = 0;
    next_ = 0;
    offset_ = 0;
    locked_ = false;
}

void PublishSignalLock::NoteSignal(bool signalled, bool unsignalled) {
    if (unsignalled) silentRun_ = std::min(silentRun_ + 1, kSilentSlots);
    else if (signalled) silentRun_ = 0;
}

std::int64_t PublishSignalLock::Update(const SignalledSlot& slot, std::int64_t interval) {
    NoteSignal(slot.signalled, slot.unsignalled);
    if (!slot.producing || slot.producerInterval != interval || interval < kShortestLockedInterval) {
        Restart();
        return 0;
    }
    // Unsigned differences follow the counter through its wrap; a wild step (a new producer's
    // counter) cannot overflow the sum.
    const std::uint32_t advance = hasCounter_ ? std::min<std::uint32_t>(slot.counter - lastCounter_, 1000) : 0;
    const bool counted = hasCounter_;
    hasCounter_ = true;
    lastCounter_ = slot.counter;
    if (!counted) return 0;
    advances_[next_] = advance;
    published_[next_] = slot.published;
    publishedAt_[next_] = slot.publishedAt;
    next_ = (next_ + 1) % kFrames;
    frames_ = std::min(frames_ + 1, kFrames);

    std::uint32_t sum = 0;
    bool any = false;
    std::int64_t earliest = 0;
    for (int i = 0; i < frames_; ++i) {
        sum += advances_[i];
        if (published_[i] && (!any || publishedAt_[i] < earliest)) earliest = publishedAt_[i];
        any = any || published_[i];
    }
    locked_ = frames_ == kFrames && sum + 1 >= std::uint32_t(kFrames) && sum <= kFrames + 1u && advance <= 2 && any;
    if (!locked_) return 0;

    std::int64_t nudge = 0;
    if (earliest < kEarlyMargin) nudge = -std::min(kMaxNudge, kEarlyMargin - earliest);
    else if (earliest > kEarlyMargin + kMaxNudge) nudge = std::min(kMaxNudge, earliest - kEarlyMargin);
    nudge = std::clamp(offset_ + nudge, -interval, interval) - offset_;
    offset_ += nudge;
    // The windows to come move by the nudge: a producer that keeps its phase publishes that much
    // earlier in them.
    for (int i = 0; i < frames_; ++i) publishedAt_[i] -= nudge;
    return nudge;
}
