// The camera's reader of the feed: the named shared memory "ParvolkCloudVirtualCamera"
// that a producer process creates and fills (layout in sdk/vcam_feed_format.h). The camera only
// opens the existing feed, read-only, and never writes to it.
//
// Calling order for one reader: OpenFeed; FeedState before anything else; then
// ReadFeedSettings and ReadNewestFrame only after FeedState has given VCAM_STATE_RUNNING;
// CloseFeed last. One thread at a time per reader.
//
// A running producer whose header does not describe frames that lie inside the feed (see
// camera/feed_header.h for exactly what is checked) counts as not ready: FeedState gives
// kFeedStateUnusable (0) and ReadNewestFrame gives false, so the camera shows its placeholder.
#ifndef VCAM_CAMERA_FEED_READER_H
#define VCAM_CAMERA_FEED_READER_H

#include <cstdint>
#include <functional>
#include <memory>

#include "camera/camera_settings.h"
#include "kernels/frame_scaler.h"

// The reader record: the mapping, its view and the reader's bookkeeping.
struct FeedReader;

struct FeedReaderCloser {
    void operator()(FeedReader* feed) const noexcept;
};

// An open reader, or none (null).
using UniqueFeedReader = std::unique_ptr<FeedReader, FeedReaderCloser>;

// Opens the producer's feed read-only and maps its header, then only the span that header
// describes (FeedSpanBytes: at most the largest valid layout, whatever the mapping's size), or
// the header alone when the header describes no usable layout or the mapping is smaller than the
// span. None when the feed does not exist (the normal case while no producer runs) or cannot be
// mapped, and none for a feed the camera does not trust: one whose owner is neither this
// process's user, nor SYSTEM, nor the administrators, one that a file backs (a view of it could
// fail to page in, inside the host), and one that others may write or that was made at a lower
// integrity level (camera/feed_trust_rules.h).
UniqueFeedReader OpenFeed();

// One more owner to trust (a SID, given as a pointer to it), besides this process's user, SYSTEM and
// the administrators.
using TrustedOwnerTest = std::function<bool(void* ownerSid)>;

// The same for the feed of another name (the feed of another session, camera/session_feed.h),
// whose owner may also be one that alsoTrusted accepts; that test runs only once a mapping of that
// name exists. An empty test trusts no one more.
UniqueFeedReader OpenFeed(const wchar_t* objectName, const TrustedOwnerTest& alsoTrusted);

// The producer's state word: VCAM_STATE_RUNNING, VCAM_STATE_CLOSED, anything else not ready; 0 for
// none. The first call that sees the running state resolves the slots from the offsets present at
// that moment; a producer that moves its slots later is followed only by a reader opened afterwards.
int32_t FeedState(FeedReader* feed);

// The producer's width, height and frame interval as its header holds them now, unchecked (see
// IsUsableCameraSettings); all zero for none.
CameraSettings ReadFeedSettings(const FeedReader* feed);

// The write counter while the producer runs (FeedViewReader::PublishCounter); false for none. A
// look that changes nothing for the reads.
bool ReadPublishCounter(const FeedReader* feed, uint32_t& counter);

// Writes the newest frame, slot (write counter mod 3), scaled by ScaleFrame with the given spec, into
// destination (at least the spec's target size) and gives true once the frame written is whole: a
// copy the producer overtook (it began to rewrite that slot during the copy) is made once more from
// the slot that is newest then (FeedViewReader::CopyNewestFrame). Gives false, writing nothing,
// when the producer has closed the feed, when the read is the tenth in a row to find the write
// counter unchanged (the producer stopped publishing), when the header or the spec's source size
// no longer fits the feed, or when the spec's target is no picture (ScaleTargetBytes gives 0).
// Gives false too when the second copy was overtaken as well; the destination then holds a torn
// frame, which the caller must not show.
bool ReadNewestFrame(FeedReader* feed, const ScaleSpec& spec, uint8_t* destination);

// After a ReadNewestFrame that gave true: whether the next read may well give false
// (FeedViewReader::NextReadAtRisk); false for none.
bool NextReadAtRisk(const FeedReader* feed);

// Releases the view, the mapping and the record and leaves none behind; none does nothing.
void CloseFeed(UniqueFeedReader& feed);

#endif
