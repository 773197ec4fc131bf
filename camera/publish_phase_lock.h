// Where in the frame interval the camera's deadlines fall against the producer's publishing. A
// camera that wakes just before the producer publishes shows each frame one interval late, and
// where the two phases cross, with a little jitter, it shows one frame twice and its neighbour
// never. When the producer publishes at the camera's own rate, this moves the camera's deadlines,
// a bounded nudge per frame, until each falls shortly after a publish; otherwise it leaves them.
// Pure logic.
//
// What it sees, once per frame: the producer's write counter at two probes before the deadline
// (kFarProbe and kNearProbe before it) and at the deadline (the tick). Where the newest frame
// seen at the tick was published follows from which probes saw it already: before the far probe is
// too early (the frame waits for the camera: nudge earlier), between the probes is where it should
// be, after the near probe is too close (a little jitter and it misses this tick: nudge later),
// and a tick that sees no new frame at all came before the publish (later). The decisions look at
// the last second of frames, not at one, so that one late publish moves nothing. A probe can only look
// late (its wake-up may be): a publish after a late near probe is closer still, but one before a
// far probe that looked less than kFarProbeFloor before the deadline says nothing.
#ifndef VCAM_CAMERA_PUBLISH_PHASE_LOCK_H
#define VCAM_CAMERA_PUBLISH_PHASE_LOCK_H

#include <cstdint>

// What the worker saw of the producer around one deadline.
struct PublishObservation {
    bool producing = false;          // a running producer whose counter could be read each time
    std::uint32_t farCounter = 0;    // the write counter kFarProbe before the deadline
    std::int64_t farLead = 0;        // how long before the deadline the far probe really looked
    std::uint32_t nearCounter = 0;   // the write counter kNearProbe before the deadline
    std::uint32_t tickCounter = 0;   // the write counter at the deadline
    std::int64_t producerInterval = 0;  // the producer's frame interval as its header says now
    // False when the worker came to the probes too late (behind its schedule): they then say
    // nothing about the phase, and the frame's counts only go into the rate.
    bool probesOnTime = true;
};

class PublishPhaseLock {
public:
    // The span before each deadline in which a publish counts as on time: far enough from the
    // deadline for a producer's jitter, near enough for little latency.
    static constexpr std::int64_t kFarProbe = 30000;   // 3 ms
    static constexpr std::int64_t kNearProbe = 15000;  // 1.5 ms
    static constexpr std::int64_t kFarProbeFloor = 20000;  // 2 ms
    // Earlier after kPhaseFrames frames in a row published before the far probe; later once
    // kCloseFrames of the last kPhaseFrames were published after the near probe or missed the
    // deadline. A producer whose publishes come late now and then thus keeps the deadlines far
    // enough behind them that only its rarest lateness (under one in sixteen) reaches the tick.
    static constexpr int kPhaseFrames = 32;
    static constexpr int kCloseFrames = 2;
    // The most a deadline moves per frame, either way.
    static constexpr std::int64_t kMaxNudge = 10000;  // 1 ms
    // Frames over which the producer must have published exactly one frame per camera frame (give
    // or take the one that a crossing shifts) before any nudge.
    static constexpr int kRateFrames = 32;

    // The nudge for the next deadline (100 ns units, negative: earlier), after the observation at
    // this one; interval: the camera's frame interval. Nudges only where the producer's frame
    // interval is the camera's and longer than 2 * (kFarProbe + kMaxNudge). The nudges since the producer started add
    // up to no more than one interval either way, so a producer whose real rate only nearly
    // matches moves the schedule by at most that much.
    std::int64_t Update(const PublishObservation& seen, std::int64_t interval);

    // The longest wait past a deadline for a frame that the producer is late with (a timer wait
    // in steps of kGraceStep, ended by the frame): a late publish then goes out a little late,
    // instead of its predecessor twice and itself never.
    static constexpr std::int64_t kMaxGrace = 50000;  // 5 ms
    static constexpr std::int64_t kGraceStep = 5000;  // 0.5 ms

    // After Update: how long the worker may wait past this deadline for the producer's next frame
    // (kMaxGrace, or a quarter of the interval when that is less); 0 to deliver at once. Only while
    // locked, and only when the tick saw no new frame: the frame due in this interval is late. A
    // producer that stops is unlocked by the rate check after its second frame missing, so it
    // costs one wait; the deadlines keep their course, so no wait slows the pace, and the sample
    // times are the moments of capture.
    std::int64_t Grace() const { return grace_; }

    // The nudges' sum since the lock began; whether the last observation allowed a nudge.
    std::int64_t Offset() const { return offset_; }
    bool Locked() const { return locked_; }

private:
    void Restart();

    bool hasTick_ = false;
    std::uint32_t lastTick_ = 0;
    std::uint32_t advances_[kRateFrames] = {};  // counter steps of the last frames, a ring
    int frames_ = 0;      // how many of them are filled
    int next_ = 0;        // the ring's next place
    std::uint32_t sum_ = 0;
    int early_ = 0;           // frames in a row published before the far probe
    std::uint32_t close_ = 0;  // the last kPhaseFrames frames, a bit each: published too close or missed
    std::int64_t offset_ = 0;
    bool locked_ = false;
    std::int64_t grace_ = 0;
};

#endif
