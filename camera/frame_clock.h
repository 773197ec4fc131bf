// The frame clock both cameras run on: one frame per frame interval at absolute deadlines, until
// asked to stop. A front end hands it only its step that makes and delivers one frame (the
// DirectShow pin's sample, the Media Foundation stream's oldest waiting request); the clock owns
// everything between two frames. Pure logic: the clock and its waits (PacingClock), the stop
// request and the producer's write counter (PublishProbe) are injected; camera/system_clock.h
// gives the real clock.
//
// The schedule, one round per frame:
//   1. The step makes and delivers the frame due now, and says the frame interval of its output's
//      format: the one the application chose. That interval is the pace (an unusable one keeps
//      the pace there was), whatever the producer's: each frame takes the producer's newest.
//   2. The next deadline is one interval later (NextDeadline: a worker held up for longer than a
//      couple of intervals takes the schedule up from now instead of catching up with a burst),
//      plus the nudge of the lock in use. However the locks take turns, a stretch's nudges never
//      add up to more than one interval earlier: no producer can make frames come faster than the
//      pace.
//   3. The clock waits for it. With a producer whose feed has the publish signal
//      (sdk/vcam_feed_format.h), it waits on that signal or for the deadline, whichever comes
//      first: the frame goes out at the first new frame published inside the frame's window (the
//      last half interval before its deadline), else at the deadline (or, for a producer at the
//      camera's rate, as the window opens with a frame published before it); one frame per deadline
//      whatever the producer signals, and a wake that finds no new frame is nothing (the rest of
//      the slot is waited on the timer). The signal lock (camera/publish_signal_lock.h) moves the
//      deadlines so that a producer at the camera's rate publishes early in the windows. A
//      producer without the signal, or whose frames stop coming with it, is paced as before:
//      the clock looks at its write counter kFarProbe and kNearProbe before the deadline and at
//      the deadline (a look at the feed's header, no read); the phase lock
//      (camera/publish_phase_lock.h) turns what it saw into a nudge of the next deadline, and,
//      for a frame the producer is late with, a bounded grace: a wait past the deadline that the
//      frame ends. The deadlines keep their course, so neither slows the pace.
// The step's Prepare runs before the first deadline, so that whatever the first frame needs (the
// placeholder picture) is ready before the schedule begins.
//
// Stretches. The stream a front end delivers is made of stretches, each begun by the application
// (a DirectShow Run, the first sample request after a Media Foundation start). At a new stretch
// the schedule begins afresh: its first frame at once, each later one an interval after the one
// before, so that the first interval is an interval like every other. The clock looks at the
// stretch before every frame and after every wait; a front end ends the clock's wait (its wake,
// camera/system_clock.h) when a stretch begins, so that it is answered at once.
#ifndef VCAM_CAMERA_FRAME_CLOCK_H
#define VCAM_CAMERA_FRAME_CLOCK_H

#include <cstdint>

#include "camera/camera_settings.h"
#include "camera/frame_pacing.h"
#include "camera/publish_phase_lock.h"
#include "camera/publish_signal_lock.h"

// A look at the producer's publishing, through the feed the frames come from.
class PublishProbe {
public:
    virtual ~PublishProbe() = default;
    // The write counter and the frame interval of a running producer, as its header says now;
    // false when no producer runs. Opens nothing and reads no frame.
    virtual bool PublishState(std::uint32_t& counter, std::int64_t& frameInterval) const = 0;
    // The feed's publish signal for the frame after counter `seen`: a system object that is set
    // once that frame is published, for PacingClock::WaitForSignal; null when the feed has no
    // signal the camera trusts.
    virtual void* PublishSignal(std::uint32_t seen) const {
        (void)seen;
        return nullptr;
    }
};

// Where a frame falls on the schedule.
struct FrameSlot {
    std::uint32_t stretch = 0;  // the stretch it belongs to (FrameStep::Stretch)
    std::uint64_t number = 0;   // deadlines since the stretch began, those left out counted; 0: its first
    std::int64_t time = 0;      // its time on the stretch's schedule: the intervals since it began
    bool afterGap = false;      // deadlines were left out just before it (the worker was held up)
    std::int64_t pace = 0;      // the interval the clock paces at so far (always usable)
};

// What became of a frame.
struct FrameOutcome {
    enum Then {
        PaceOn,        // made (or dropped): the next deadline follows
        StretchBegan,  // nothing made: the slot's stretch has ended meanwhile; begin the new one now
        FrontEndGone,  // the front end was destroyed during the frame, on the clock's own thread:
                       // the clock returns at once and touches nothing of it
    };
    Then then = PaceOn;
    // The frame interval of the output's format now (100 ns units), for the next deadline.
    std::int64_t frameInterval = 0;
};

// The interval the clock paces at after a frame whose output asks for `asked`: that one when it is
// usable (IsUsableFrameInterval), else the pace there was.
inline std::int64_t PacedInterval(std::int64_t asked, std::int64_t pace) {
    return IsUsableFrameInterval(asked) ? asked : pace;
}

// A front end's side of the clock.
class FrameStep {
public:
    virtual ~FrameStep() = default;
    // Once, before the first deadline.
    virtual void Prepare() = 0;
    // The stretch the stream is in now; a cheap look, made several times a frame.
    virtual std::uint32_t Stretch() = 0;
    // Makes and delivers the frame due now.
    virtual FrameOutcome MakeFrame(const FrameSlot& slot) = 0;
};

class FrameClock {
public:
    // firstPace: the interval to pace at until a frame gives a usable one (a usable one itself;
    // anything else falls back to the defaults' 333333).
    FrameClock(PacingClock& clock, const PublishProbe& probe, std::int64_t firstPace)
        : clock_(clock), probe_(probe), firstPace_(PacedInterval(firstPace, CameraSettings{}.frameInterval)) {}

    // Prepares the step and runs its frames until the clock's stop is asked for (seen before
    // each frame and after each wait); true then. False when a frame ended the front end.
    bool Run(FrameStep& step);

private:
    // Waits until `target` (precisely, or about it); false when cut short by a stop or a new
    // stretch. A wake that asks for neither is waited through.
    bool Wait(std::uint64_t target, bool precise);
    bool Interrupted() const;
    // Waits for the deadline, looking at the producer's counter before it and at it.
    PublishObservation AwaitDeadline(std::uint64_t deadline);
    // Waits from the deadline until the producer's counter moves past `seen`, at most `grace`.
    void AwaitLateFrame(std::uint64_t deadline, std::int64_t grace, std::uint32_t seen);
    // Waits for the first new frame inside the window before the deadline, on the signal, or for
    // the deadline (see step 3); says what it saw for the signal lock. made: the counter as the
    // last frame was made, where a producer ran then; locked: whether the signal lock holds the
    // producer at the camera's rate (a frame published before the window then goes out as it
    // opens).
    SignalledSlot AwaitSignalled(std::uint64_t deadline, std::int64_t pace, const std::uint32_t* made, bool locked);
    // Waits on the signal of the frame after `seen` until `due`; a wake that is neither a stop nor
    // a new stretch is waited through.
    PacingClock::SignalWait AwaitSignal(std::uint32_t seen, std::uint64_t due);
    // Whether the frame of this counter came with its signal: its event is set (a look, no wait).
    bool Signalled(std::uint32_t counter);

    PacingClock& clock_;
    const PublishProbe& probe_;
    const std::int64_t firstPace_;
    FrameStep* step_ = nullptr;  // the step being run
    std::uint32_t stretch_ = 0;  // the stretch being run
};

#endif
