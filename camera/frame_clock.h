// The frame clock both cameras run on: one frame per frame interval at absolute deadlines, until
// asked to stop. A front end hands it only its step that makes and delivers one frame (the
// DirectShow pin's sample, the Media Foundation stream's oldest waiting request); the clock owns
// everything between two frames. Pure logic: the clock and its waits (PacingClock), the stop
// request and the producer's write counter (PublishProbe) are injected; camera/system_clock.h
// gives the real clock.
//
// The schedule, one round per frame:
//   1. The step makes and delivers the frame due now, and says the frame interval it paces at.
//   2. The next deadline is one interval later (NextDeadline: a worker held up for longer than a
//      couple of intervals takes the schedule up from now instead of catching up with a burst),
//      plus the phase lock's nudge.
//   3. The clock waits for it. While a producer publishes, it also looks at the producer's write
//      counter kFarProbe and kNearProbe before the deadline and at the deadline (a look at the
//      feed's header, no read); the phase lock (camera/publish_phase_lock.h) turns what it saw
//      into a nudge of the next deadline, and, for a frame the producer is late with, a bounded
//      grace: a wait past the deadline that the frame ends. The deadlines keep their course, so
//      neither slows the pace.
// The step's Prepare runs before the first deadline, so that whatever the first frame needs (the
// placeholder picture) is ready before the schedule begins.
#ifndef VCAM_CAMERA_FRAME_CLOCK_H
#define VCAM_CAMERA_FRAME_CLOCK_H

#include <cstdint>

#include "camera/frame_pacing.h"
#include "camera/publish_phase_lock.h"

// A look at the producer's publishing, through the feed the frames come from.
class PublishProbe {
public:
    virtual ~PublishProbe() = default;
    // The write counter and the frame interval of a running producer, as its header says now;
    // false when no producer runs. Opens nothing and reads no frame.
    virtual bool PublishState(std::uint32_t& counter, std::int64_t& frameInterval) const = 0;
};

// Where a frame falls on the schedule.
struct FrameSlot {
    // Deadlines left out just before this one (the worker was held up).
    std::uint64_t skipped = 0;
};

// What became of a frame.
struct FrameOutcome {
    // The frame interval to pace the next deadline at (100 ns units).
    std::int64_t frameInterval = 0;
    // The front end is gone (it was destroyed during the frame, on the clock's own thread): the
    // clock returns at once and touches nothing of it.
    bool ended = false;
};

// A front end's side of the clock.
class FrameStep {
public:
    virtual ~FrameStep() = default;
    // Once, before the first deadline.
    virtual void Prepare() = 0;
    // Makes and delivers the frame due now.
    virtual FrameOutcome MakeFrame(const FrameSlot& slot) = 0;
};

class FrameClock {
public:
    FrameClock(PacingClock& clock, const PublishProbe& probe) : clock_(clock), probe_(probe) {}

    // Prepares the step and runs its frames until the clock's stop is asked for (seen before
    // each frame); true then. False when a frame ended the front end.
    bool Run(FrameStep& step);

private:
    // Waits for the deadline, looking at the producer's counter before it and at it.
    PublishObservation AwaitDeadline(std::uint64_t deadline);
    // Waits from the deadline until the producer's counter moves past `seen`, at most `grace`.
    void AwaitLateFrame(std::uint64_t deadline, std::int64_t grace, std::uint32_t seen);

    PacingClock& clock_;
    const PublishProbe& probe_;
};

#endif
