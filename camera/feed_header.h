// The feed reader's logic over the producer's feed, given as a byte view: reading
// and checking the header, resolving the slots, choosing the newest slot and the staleness rule.
// Pure logic: no platform headers; camera/feed_reader maps the real feed and calls this.
//
// What the reader accepts. A header is usable when all of these hold, checked on the values read
// at that moment:
//   - the view holds the whole header (VCAM_HEADER_BYTES bytes);
//   - width, height and frame interval are usable camera settings (IsUsableCameraSettings: even
//     sizes from 2 to 16384, frame interval from 10000 (1000 frames per second) to 100000000);
//   - each slot's frame, width * height * 3 / 2 bytes at slot offset + VCAM_SLOT_HEADER_BYTES, lies
//     wholly inside the view (computed in 64 bits, so no offset or size can wrap).
// A producer in the running state whose header is not usable counts as not ready: State() gives
// kFeedStateUnusable, and no slot is resolved from it. Nothing is ever read outside the view, and
// nothing is ever written to it.
//
// One producer's geometry. A producer is known to the reader by what its header announces: width,
// height, frame interval and the three slot offsets (FeedProducer). The slots are resolved for
// exactly that, and every look (State) and every read (NewestFrame) compares the header of that
// moment with it: any change is another producer, one that took the feed over from the last (it
// ended without closing and the next one was given the feed the camera still held) or one that
// rearranged its own. State then resolves the slots anew for the new one, as a reader opened
// afresh would (staleness counted from 0 again), and a read gives no frame until it has: a frame is
// only ever read at the size and from the place it was written with, and only at the size its
// reader asks for (the caller's source size must be the resolved one, ProducerSettings).
//
// Bounded views. The feed is mapped in two steps: its header alone first, then only the span
// that header describes (FeedSpanBytes), never more than the largest feed a valid header can
// describe (kMaxFeedBytes), whatever the size of the mapping itself.
//
// Whole frames. The producer writes frame c + 1 into slot (c + 1) mod 3 while the counter is c, so
// slot k = c mod 3 is first written again for frame c + 3, which starts only once frame c + 2 is
// published. A copy of slot k that began at counter c is therefore whole if the counter, read
// again after the copy, has not reached c + 2 (unsigned distance below 2). Otherwise the producer
// may have been rewriting the slot during the copy: CopyNewestFrame copies once more from the
// slot that is newest then, and gives up when that copy is overtaken too.
#ifndef VCAM_CAMERA_FEED_HEADER_H
#define VCAM_CAMERA_FEED_HEADER_H

#include <cstddef>
#include <cstdint>

#include "camera/camera_settings.h"
#include "camera/frame_buffer.h"
#include "kernels/frame_scaler.h"
#include "sdk/vcam_feed_format.h"

// The state State() gives for a running producer whose header is not usable: "not ready".
constexpr int32_t kFeedStateUnusable = 0;

// A read that finds the write counter unchanged for this many reads in a row gives no frame.
constexpr int32_t kStaleReadCount = 10;

// What a producer's header announces, and what a reader resolves its slots for.
struct FeedProducer {
    CameraSettings settings{0, 0, 0};
    std::uint32_t slotOffsets[VCAM_SLOT_COUNT] = {};
};
bool operator==(const FeedProducer& a, const FeedProducer& b);
inline bool operator!=(const FeedProducer& a, const FeedProducer& b) { return !(a == b); }

// Copies of the newest frame one read makes at most before it gives up on a producer that keeps
// overtaking them.
constexpr int kFrameCopyAttempts = 2;

// Bytes of the largest feed a usable header can describe: the header and three slots of
// kMaxFrameDimension x kMaxFrameDimension frames packed behind it (1207959696 bytes).
constexpr uint64_t kMaxFeedBytes =
    VCAM_HEADER_BYTES +
    VCAM_SLOT_COUNT * (VCAM_SLOT_HEADER_BYTES + uint64_t{kMaxFrameDimension} * kMaxFrameDimension * 3 / 2);

// How many bytes from the feed's start a reader maps, from the header at the start of a view of
// viewBytes bytes (the header's fields read once each): the end of the farthest slot's frame as
// the header describes it, when its settings are usable and that end is at most kMaxFeedBytes;
// otherwise VCAM_HEADER_BYTES, the header alone, whose state word still tells a closed or not
// ready producer from a running one (a running one is then unusable). 0 when the view cannot hold
// the header.
std::size_t FeedSpanBytes(const uint8_t* view, std::size_t viewBytes);

// True when a frame of frameBytes (> 0) bytes starting pixelsOffset bytes into a view of viewBytes
// bytes lies wholly inside it. Frame sizes are ScaleSourceBytes (kernels/frame_scaler.h): the
// bytes of an NV12 frame as the producer lays it out, and exactly what the scaler may read.
bool FrameFitsView(uint64_t pixelsOffset, std::size_t frameBytes, std::size_t viewBytes);

class FeedViewReader {
public:
    FeedViewReader() = default;
    // view: the start of the feed (its header); viewBytes: how many bytes from there are readable.
    FeedViewReader(const uint8_t* view, std::size_t viewBytes);

    // The state word (VCAM_STATE_RUNNING, VCAM_STATE_CLOSED, anything else: not ready). A look
    // that sees the running state with a usable header resolves the slots from the producer the
    // header announces at that moment, when none are resolved or when the header announces
    // another producer than they were resolved for; a running producer whose header is not usable
    // gives kFeedStateUnusable and leaves no slots resolved.
    int32_t State();

    // Width, height and frame interval as the header holds them now, unchecked; all zero when the
    // view cannot hold the header.
    CameraSettings Settings() const;

    // The settings of the producer the slots are resolved for: the size every read is made at. All
    // zero while none are resolved.
    CameraSettings ProducerSettings() const { return slotsResolved_ ? producer_.settings : CameraSettings{0, 0, 0}; }

    // The write counter as the header holds it now, when the state word says the producer runs;
    // false otherwise, and when the view cannot hold the header. A look only: reads of frames go
    // on as if it had not been made.
    bool PublishCounter(uint32_t& counter) const;

    // The newest frame: slot (write counter mod 3) of the resolved slots, or null when the producer
    // does not run (its state word is not VCAM_STATE_RUNNING), when the header announces another
    // producer than the slots were resolved for (the next State resolves them for it), when the
    // slots are not resolved, when sourceWidth x sourceHeight, the size the caller will read from
    // the frame (the scaler's source size), is not the resolved producer's, or when the counter has
    // now been found unchanged for the kStaleReadCount-th read in a row. Only that last case counts
    // towards the staleness rule.
    const uint8_t* NewestFrame(int32_t sourceWidth, int32_t sourceHeight);

    // True when the frame the last NewestFrame gave, copied since, is whole: the write counter,
    // read again now (after every read of the copy), is still the one that frame was chosen at or
    // one past it.
    bool CopiedFrameWhole() const;

    // One read of a whole frame: copy(pixels) copies the frame NewestFrame gives (sourceWidth x
    // sourceHeight of it) and the copy is checked with CopiedFrameWhole; a copy the producer
    // overtook is made again from the newest frame, up to kFrameCopyAttempts copies in all. True
    // once a copy is whole; false when NewestFrame gives none or the last copy was overtaken too,
    // and the destination of copy then holds no whole frame.
    template <typename Copy>
    bool CopyNewestFrame(int32_t sourceWidth, int32_t sourceHeight, Copy&& copy) {
        overtaken_ = false;
        for (int attempt = 0; attempt < kFrameCopyAttempts; ++attempt) {
            const uint8_t* pixels = NewestFrame(sourceWidth, sourceHeight);
            if (pixels == nullptr) {
                return false;
            }
            copy(pixels);
            if (CopiedFrameWhole()) {
                return true;
            }
            overtaken_ = true;
        }
        return false;
    }

    // One read of a whole frame into a frame buffer, as a camera makes it: CopyNewestFrame of
    // spec's source size, each copy scaled by ScaleFrame with spec at destination's planes. False,
    // writing nothing, when spec's target is no picture or one destination does not hold
    // (FrameBuffer::Holds: every row within its memory), or when NewestFrame gives no frame; false
    // too when the last copy was overtaken, and destination then holds a torn frame, not to be
    // shown.
    bool ReadFrame(const ScaleSpec& spec, const FrameBuffer& destination);

    // Whether, after a whole read, the next read is one that may well give no frame: the counter
    // has been unchanged for all but the last read the staleness rule allows (one more read of it
    // gives none), or the producer overtook a copy in this read (a producer that fast may overtake
    // every copy of the next one). A reader that keeps the frame of each read for the case that the
    // next one fails need keep only these: a failure that follows no such read (the producer closed
    // or spoiled its header during the read, or overtook both copies all at once) is not foreseen.
    bool NextReadAtRisk() const { return repeatCount_ == kStaleReadCount - 1 || overtaken_; }

    bool SlotsResolved() const { return slotsResolved_; }
    const uint8_t* SlotHeader(int slot) const { return slotHeaders_[slot]; }
    const uint8_t* SlotPixels(int slot) const { return slotPixels_[slot]; }
    uint32_t LastCounter() const { return lastCounter_; }
    int32_t RepeatCount() const { return repeatCount_; }

private:
    // The producer the header announces now; the view holds the header.
    FeedProducer AnnouncedProducer() const;
    // True when the producer's frames all lie inside the view and its settings are usable.
    bool Usable(const FeedProducer& producer) const;
    void Resolve(const FeedProducer& producer);

    const uint8_t* view_ = nullptr;
    std::size_t viewBytes_ = 0;
    bool slotsResolved_ = false;
    FeedProducer producer_;  // what the slots are resolved for
    const uint8_t* slotHeaders_[VCAM_SLOT_COUNT] = {};
    const uint8_t* slotPixels_[VCAM_SLOT_COUNT] = {};
    uint32_t lastCounter_ = 0;
    int32_t repeatCount_ = 0;
    uint32_t chosenCounter_ = 0;  // the counter at which the last NewestFrame chose its frame
    bool overtaken_ = false;      // the last CopyNewestFrame had a copy overtaken
};

#endif
