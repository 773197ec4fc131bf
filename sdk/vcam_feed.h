/*
 * Feeding VostrelanVirtualCamera from an application: create the feed, publish
 * NV12 frames into it, close it. C, Windows; link the static library vcam_feed.
 *
 *     VcamFeed* feed;
 *     if (vcam_feed_create(1280, 720, 333333, &feed) != VCAM_FEED_OK) ...;
 *     for (;;) {
 *         uint8_t* frame = vcam_feed_frame_buffer(feed);   // width * height * 3 / 2 bytes
 *         render_nv12(frame);
 *         vcam_feed_publish_buffer(feed);
 *         wait_for_next_frame_time();
 *     }
 *     vcam_feed_close(feed);
 *
 * (vcam_feed_publish copies a finished frame instead.) The camera reads the newest frame once per
 * output frame: publish at the frame interval given at creation. A producer that stops publishing
 * without closing (it hangs, or it is stopped in a debugger) leaves its last frame on show: the
 * camera takes a write counter unchanged for ten of its frames for a hung producer, lets go of the
 * feed and opens it again at the next frame, and shows its placeholder only once the feed is
 * gone, which is when no process holds it any more (the producer's process has ended). Close the
 * feed (vcam_feed_close) to have the placeholder shown at once.
 *
 * Threads: one thread at a time calls the library for a feed; which thread does not matter (a feed
 * may be created on one thread, published from another and closed on a third). vcam_feed_set_state
 * may be called from any thread at any time (a console control handler, for instance).
 * vcam_feed_create starts a thread and waits for it: do not call it from DllMain.
 */
#ifndef VCAM_FEED_H
#define VCAM_FEED_H

#include "sdk/vcam_feed_layout.h"
#include "sdk/vcam_feed_format.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct VcamFeed VcamFeed;

/*
 * Creates the feed "ParvolkCloudVirtualCamera" for frames of width x height (even, 2..16384)
 * published every frame_interval (100 ns units, VCAM_MIN_FRAME_INTERVAL to
 * VCAM_MAX_FRAME_INTERVAL: 1000 fps to one frame in 10 s, the intervals a camera shows) and
 * fills its header. The feed is not ready (state VCAM_FEED_STATE_NOT_READY) until the first frame
 * is published.
 *
 * A VcamFeed owns the feed until it is closed or detached, or the process ends: it holds the
 * mutex VCAM_FEED_OWNER_NAME (see vcam_feed_format.h) on a thread of its own. While another
 * producer owns it this gives VCAM_FEED_ERROR_BUSY at once. A feed that already exists without
 * an owner (a reader still holds the feed of a producer that has ended, closed or not, or was
 * killed) is taken over; its readers are first shown the closed state for a moment so that they
 * let go of the old slot places. Errors: VCAM_FEED_ERROR_ARGUMENT, _SIZE, _INTERVAL, _BUSY
 * (another producer owns the feed, also one of another user or one run as administrator), _IN_USE
 * (the old feed is too small for this size and still held: it is marked closed so that cameras
 * let go of it, and asked for again for up to about a second before this is given), _NAME_TAKEN
 * (another process holds the feed's name: see below), _SYSTEM, _MEMORY. *feed is NULL on error.
 *
 * Whoever creates the feed's name first holds a handle to that object and reads whatever is
 * written into it, so an existing object is taken over only when it is a feed as this library
 * makes it: a section over the paging file, owned by this user (or by the owner this process gives
 * its objects), whose access list grants nobody more than the library's own does and whose
 * integrity label keeps lower levels out. Anything else of that name (another kind of object, a
 * mapping of a file, one of another owner, one that lets others in, one this process may not open)
 * gives VCAM_FEED_ERROR_NAME_TAKEN and is left as it is; so does a feed made by a producer that
 * ran as administrator or by an earlier version of the library, while a camera still holds it.
 *
 * The feed itself gets the token's default access list plus read access for the Windows 11 Frame
 * Server (its service SID, NT SERVICE\FrameServer), which serves the Media Foundation camera, and a
 * mandatory label at this process's integrity level, at most medium, that keeps programs of a
 * lower level from reading or writing it.
 */
int vcam_feed_create(int32_t width, int32_t height, int64_t frame_interval, VcamFeed** feed);

/* Bytes of one frame: width * height * 3 / 2. */
size_t vcam_feed_frame_bytes(const VcamFeed* feed);

/*
 * The pixels of the slot that the next frame goes into (NV12, luma stride = width, chroma
 * rows of width bytes right after the luma plane). It is never the slot the camera may be
 * reading; it stays the same until the next vcam_feed_publish_buffer.
 */
uint8_t* vcam_feed_frame_buffer(VcamFeed* feed);

/* Publishes the frame written into vcam_feed_frame_buffer: advances the write counter so that
 * it names that slot. The first frame also sets the state to VCAM_STATE_RUNNING, unless
 * vcam_feed_set_state chose a state before. */
int vcam_feed_publish_buffer(VcamFeed* feed);

/* Copies one complete frame of exactly vcam_feed_frame_bytes bytes into the next slot and
 * publishes it (VCAM_FEED_ERROR_FRAME_BYTES for another count). */
int vcam_feed_publish(VcamFeed* feed, const uint8_t* nv12, size_t bytes);

/* Writes the state word: VCAM_STATE_RUNNING, VCAM_STATE_CLOSED, or any other value, which the
 * camera takes as not ready. Later frames leave a state set here alone. */
int vcam_feed_set_state(VcamFeed* feed, int32_t state);

/* The current write counter (0 before the first frame). */
uint32_t vcam_feed_write_counter(const VcamFeed* feed);

/* Marks the feed closed (VCAM_STATE_CLOSED), so that cameras show their placeholder at once,
 * then releases it and its ownership and frees feed: the next producer may take the feed as
 * soon as this returns. NULL is allowed and does nothing. */
void vcam_feed_close(VcamFeed* feed);

/* Releases the feed and its ownership without changing the feed, as if the producer had ended
 * abruptly: cameras notice only because the frames stop. NULL is allowed and does nothing. */
void vcam_feed_detach(VcamFeed* feed);

#ifdef __cplusplus
}
#endif

#endif
