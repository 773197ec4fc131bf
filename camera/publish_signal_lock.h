// Where the frame clock's deadlines fall while the producer signals its publishes (the publish
// signal of sdk/vcam_feed_format.h), and when the clock stops trusting that signal. Pure logic.
//
// With the signal the clock no longer guesses when the producer publishes: it waits on the signal
// from one frame to the next, and the first publish inside a frame's window, the last half interval
// before its deadline (Window), goes out at once. A publish before the window opens only shows
// where the producer publishes (the clock wakes for the first one only, then waits on its timer
// for the window, so that a producer far faster than the camera costs it no more wake-ups); the
// frame goes out at the next publish inside the window (while the lock holds a producer at the
// camera's rate, whose one frame a slot that is, as the window opens), or at the
// deadline with the newest frame there is (a frame never goes out before its window: one frame per
// deadline, whatever the producer signals). So the deadline is only where a frame goes out that the
// producer has not published in time, and this lock places it: while the producer publishes one
// frame per camera frame at the camera's interval, it moves the next deadline, a bounded nudge per
// frame, until the least late publish of the last kFrames falls kEarlyMargin after its window
// opens. The rest of the window, most of half an interval, is then left for a publish that comes
// late (a producer's publishes come late by its own jitter, never early); no frame waits for the
// deadline and none is shown twice while the producer is late by less.
//
// A feed whose counter keeps moving without its signal (a producer that does not set the events,
// which an earlier producer left behind), or whose signal wakes the clock to no new frame, is not
// trusted for long: after kSilentSlots such frames in a row the lock says so (Silent), and the
// clock paces that feed as one without a signal until a new frame comes with its signal again.
#ifndef VCAM_CAMERA_PUBLISH_SIGNAL_LOCK_H
#define VCAM_CAMERA_PUBLISH_SIGNAL_LOCK_H

#include <cstdint>

// What the clock saw of a signalling producer in one frame's slot, from the frame before to this
// one's going out.
struct SignalledSlot {
    bool producing = false;             // a running producer, with its signal, all along the slot
    std::int64_t producerInterval = 0;  // its frame interval as its header says
    std::uint32_t counter = 0;          // the write counter when the frame went out
    // The slot's first new frame: when it was published, from the window's opening (negative:
    // before it), as its signal woke the clock; for a frame found already published when the slot
    // began (the worker was busy), when it was found, which is no earlier than its publish.
    bool published = false;
    std::int64_t publishedAt = 0;
    bool signalled = false;  // a signal woke the clock to a new frame
    // A new frame was found without its signal being set, or a signal woke the clock to no new
    // frame: the signal does not tell when frames are published.
    bool unsignalled = false;
};

class PublishSignalLock {
public:
    // How far into the window the earliest publishes are put: room for a publish that comes a
    // little early against the others (the clock's own wake-up on the signal counts into its time).
    static constexpr std::int64_t kEarlyMargin = 20000;  // 2 ms
    // The most a deadline moves per frame, either way; the nudges since the lock began add up to no
    // more than one interval either way, so that a producer whose rate only nearly matches moves
    // the schedule by at most that much.
    static constexpr std::int64_t kMaxNudge = 10000;  // 1 ms
    // The frames whose publishes are looked at, and over which the producer must have published
    // exactly one frame per camera frame (give or take the one a late frame shifts) before any nudge.
    static constexpr int kFrames = 16;
    // Frames in a row whose new frame came without its signal before the signal is not trusted.
    static constexpr int kSilentSlots = 4;
    // Shorter intervals leave too short a window for the margin, and are not locked to.
    static constexpr std::int64_t kShortestLockedInterval = 8 * kEarlyMargin;

    // The window of a frame at this interval: a publish this long before its deadline, or less,
    // goes out at once.
    static std::int64_t Window(std::int64_t interval) { return interval / 2; }

    // The nudge for the next deadline (100 ns units, negative: earlier), after this slot;
    // interval: the camera's frame interval.
    std::int64_t Update(const SignalledSlot& slot, std::int64_t interval);
    // What a slot paced without the signal saw of it (the clock still looks whether a new frame
    // came with its signal): only the Silent count moves.
    void NoteSignal(bool signalled, bool unsignalled);
    // Forgets the publishes seen and the nudges, not the Silent count: the clock paced without
    // the signal meanwhile.
    void Restart();

    // Whether the last kSilentSlots slots each found a new frame without its signal, and none had
    // one with it.
    bool Silent() const { return silentRun_ >= kSilentSlots; }
    // The nudges' sum since the lock began; whether the last slot allowed a nudge.
    std::int64_t Offset() const { return offset_; }
    bool Locked() const { return locked_; }

private:
    bool hasCounter_ = false;
    std::uint32_t lastCounter_ = 0;
    std::uint32_t advances_[kFrames] = {};  // counter steps of the last slots, a ring
    bool published_[kFrames] = {};          // whether each had a publish, and where
    std::int64_t publishedAt_[kFrames] = {};
    int frames_ = 0;  // how many of them are filled
    int next_ = 0;    // the ring's next place
    int silentRun_ = 0;
    std::int64_t offset_ = 0;
    bool locked_ = false;
};

#endif
