/*
 * Feeding VostrelanVirtualCamera from an application: create the feed, publish frames into it,
 * close it. C, Windows, 32- and 64-bit: link vcam_feed.dll through its import library
 * (vcam_feed.lib for MSVC, libvcam_feed.dll.a for mingw; define VCAM_FEED_DLL) or the static
 * library libvcam_feed.a (mingw); both need nothing but the system's own DLLs.
 *
 *     VcamFeed* feed;
 *     if (vcam_feed_create(1280, 720, 333333, &feed) != VCAM_FEED_OK) ...;
 *     for (;;) {
 *         draw(pixels);                                   // BGRA, 1280 * 4 bytes a row
 *         vcam_feed_publish_bgra(feed, pixels, 0);
 *         vcam_feed_wait(feed, NULL);                     // until the next frame is due
 *     }
 *     vcam_feed_close(feed);
 *
 * Frames: publish in the format the application has. vcam_feed_publish_nv12, _i420, _bgra and
 * _bgr24 copy or convert a frame of the feed's size into the feed's NV12; a producer that draws
 * NV12 itself writes straight into the next slot (vcam_feed_frame_buffer) and publishes it with
 * vcam_feed_publish_buffer. The RGB formats are converted with BT.601 in limited range (Y 16..235,
 * U and V 16..240 around 128), the matrix and range the camera converts back to RGB with, each
 * (U, V) pair from the mean colour of its 2 x 2 block of pixels (the formulas are with
 * vcam_feed_publish_bgra below); NV12 and I420 pass unchanged.
 *
 * The camera reads the newest frame once per output frame: publish at the frame interval given at
 * creation, which vcam_feed_wait keeps for the caller. A producer that stops publishing without
 * closing (it hangs, or it is stopped in a debugger) leaves its last frame on show: the camera
 * takes a write counter unchanged for ten of its frames for a hung producer, lets go of the feed
 * and opens it again at the next frame, and shows its placeholder only once the feed is gone,
 * which is when no process holds it any more (the producer's process has ended). Close the feed
 * (vcam_feed_close) to have the placeholder shown at once.
 *
 * Results: every call that can fail gives VCAM_FEED_OK (0) or one of the negative codes of
 * vcam_feed_layout.h, which vcam_feed_result_text describes; a call given a NULL feed gives
 * VCAM_FEED_ERROR_ARGUMENT (or 0, NULL, nothing for the calls that give no result code).
 *
 * Threads: one thread at a time calls the library for a feed; which thread does not matter (a feed
 * may be created on one thread, published from another and closed on a third). vcam_feed_set_state
 * may be called from any thread at any time (a console control handler, for instance).
 * vcam_feed_create starts a thread and waits for it: do not call it from DllMain. The calls that
 * take no feed (vcam_feed_version, vcam_feed_check_format, vcam_feed_result_text) may be made from
 * any thread at any time.
 */
#ifndef VCAM_FEED_H
#define VCAM_FEED_H

#include "sdk/vcam_feed_api.h"
#include "sdk/vcam_feed_layout.h"
#include "sdk/vcam_feed_format.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A feed: an opaque handle, from vcam_feed_create to vcam_feed_close or vcam_feed_detach. */
typedef struct VcamFeed VcamFeed;

/* The library's version, VCAM_FEED_VERSION_NUMBER(major, minor, patch): a DLL of a later minor
 * version has every call of an earlier one. */
VCAM_FEED_API uint32_t VCAM_FEED_CALL vcam_feed_version(void);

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
VCAM_FEED_API int VCAM_FEED_CALL vcam_feed_create(int32_t width, int32_t height, int64_t frame_interval,
                                                  VcamFeed** feed);

/* The format the feed was created with; any of the out pointers may be NULL. Errors:
 * VCAM_FEED_ERROR_ARGUMENT (no feed; the out values are then 0). */
VCAM_FEED_API int VCAM_FEED_CALL vcam_feed_get_format(const VcamFeed* feed, int32_t* width, int32_t* height,
                                                      int64_t* frame_interval);

/* Bytes of one NV12 frame: width * height * 3 / 2 (0 for no feed). */
VCAM_FEED_API size_t VCAM_FEED_CALL vcam_feed_frame_bytes(const VcamFeed* feed);

/*
 * The pixels of the slot that the next frame goes into (NV12, luma stride = width, chroma
 * rows of width bytes right after the luma plane). It is never the slot the camera may be
 * reading; it stays the same until the next vcam_feed_publish_buffer.
 */
VCAM_FEED_API uint8_t* VCAM_FEED_CALL vcam_feed_frame_buffer(VcamFeed* feed);

/* Publishes the frame written into vcam_feed_frame_buffer: advances the write counter so that
 * it names that slot. The first frame also sets the state to VCAM_STATE_RUNNING, unless
 * vcam_feed_set_state chose a state before. Errors: VCAM_FEED_ERROR_ARGUMENT (no feed). */
VCAM_FEED_API int VCAM_FEED_CALL vcam_feed_publish_buffer(VcamFeed* feed);

/* Copies one complete frame of exactly vcam_feed_frame_bytes bytes into the next slot and
 * publishes it. Errors: VCAM_FEED_ERROR_ARGUMENT (no feed or no frame), _FRAME_BYTES (another
 * count); nothing is published then. */
VCAM_FEED_API int VCAM_FEED_CALL vcam_feed_publish(VcamFeed* feed, const uint8_t* nv12, size_t bytes);

/*
 * Publishing a frame of the feed's size (vcam_feed_get_format) from the application's own
 * pictures: each call copies or converts the frame into the next slot (never the one the camera
 * may be reading) and publishes it as vcam_feed_publish_buffer does. The source is only read and
 * may be anywhere but inside the feed's own frame buffer.
 *
 * Planes and strides: each plane is given by its top row and its stride, the distance in bytes
 * from one row to the next. A stride of 0 means rows packed end to end; a negative stride reads a
 * bottom-up picture (a Windows DIB) whose top row is the last in memory, the pointer given being
 * that top row. Only each row's pixels are read, never the padding after them.
 *
 *   _nv12   the Y plane (rows of width bytes) and the interleaved (U, V) plane (height / 2 rows of
 *           width bytes, U first): copied unchanged.
 *   _i420   the Y plane and the U and V planes (height / 2 rows of width / 2 bytes each): copied
 *           unchanged, U and V interleaved.
 *   _bgra   32-bit pixels, bytes B, G, R, A (or X) in memory: a 32-bit DIB, D3D's
 *           DXGI_FORMAT_B8G8R8A8 / B8G8R8X8, what GDI and screen capture give; 0xAARRGGBB as a
 *           little-endian word. Alpha is ignored (a transparent pixel shows its colour).
 *   _bgr24  24-bit pixels, bytes B, G, R: a 24-bit DIB (whose rows Windows pads to 4 bytes: pass
 *           that stride).
 * The RGB formats become BT.601 limited-range NV12, with R, G, B a pixel's components and ">>"
 * rounding toward minus infinity:
 *   Y = ((66 R + 129 G + 25 B + 128) >> 8) + 16
 * and for each 2 x 2 block, sited at its centre, from its mean colour M, each component averaged
 * over the left column's two pixels, the right column's, then the two, rounding half up each time
 * (avg(a, b) = (a + b + 1) >> 1):
 *   U = ((-38 MR - 74 MG + 112 MB + 128) >> 8) + 128
 *   V = ((112 MR - 94 MG - 18 MB + 128) >> 8) + 128
 * All results fall in the ranges above; the same bytes on every processor.
 *
 * Errors: VCAM_FEED_ERROR_ARGUMENT (no feed, a NULL plane, or a stride shorter than a row of the
 * plane's pixels); nothing is written or published then. Threads: as every call on the feed.
 */
VCAM_FEED_API int VCAM_FEED_CALL vcam_feed_publish_nv12(VcamFeed* feed, const uint8_t* y, int32_t y_stride,
                                                        const uint8_t* uv, int32_t uv_stride);
VCAM_FEED_API int VCAM_FEED_CALL vcam_feed_publish_i420(VcamFeed* feed, const uint8_t* y, int32_t y_stride,
                                                        const uint8_t* u, int32_t u_stride, const uint8_t* v,
                                                        int32_t v_stride);
VCAM_FEED_API int VCAM_FEED_CALL vcam_feed_publish_bgra(VcamFeed* feed, const uint8_t* pixels, int32_t stride);
VCAM_FEED_API int VCAM_FEED_CALL vcam_feed_publish_bgr24(VcamFeed* feed, const uint8_t* pixels, int32_t stride);

/*
 * Paces a producer's loop: waits until the next frame of the feed is due, so that a loop of
 * "draw, publish, vcam_feed_wait" publishes exactly one frame per frame interval. The deadlines
 * are absolute (frame k of the schedule is due k intervals after the first call), so the rate
 * holds however the waits fall and the drawing takes: 30.00 frames a second at 333333, on
 * Windows' default 15.6 ms timer period as on a finer one. The wait is on a high-resolution
 * waitable timer where the system has one (Windows 10 version 1803 on); older systems get a plain
 * one, with the timer period set to 1 ms from the first wait until the feed is closed.
 *
 * A caller that comes after its frame's deadline does not wait, and *late (when not NULL) says how
 * far after it came, in 100 ns units (0 when in time). The frames keep their schedule while the
 * caller is less than an interval late; one an interval or more behind starts a new schedule from
 * that moment, so that no burst of frames follows a stall.
 *
 * Errors: VCAM_FEED_ERROR_ARGUMENT (no feed), _MEMORY (the first call could not set up its
 * timer); no wait then. Threads: as every call on the feed; a wait lasts at most one frame
 * interval, and vcam_feed_close must not run while another thread waits.
 */
VCAM_FEED_API int VCAM_FEED_CALL vcam_feed_wait(VcamFeed* feed, int64_t* late);

/* Writes the state word: VCAM_STATE_RUNNING, VCAM_STATE_CLOSED, or any other value, which the
 * camera takes as not ready. Later frames leave a state set here alone. Errors:
 * VCAM_FEED_ERROR_ARGUMENT (no feed). Threads: any thread, at any time, also while another thread
 * publishes. */
VCAM_FEED_API int VCAM_FEED_CALL vcam_feed_set_state(VcamFeed* feed, int32_t state);

/* The current write counter (0 before the first frame, and for no feed). */
VCAM_FEED_API uint32_t VCAM_FEED_CALL vcam_feed_write_counter(const VcamFeed* feed);

/* Marks the feed closed (VCAM_STATE_CLOSED), so that cameras show their placeholder at once,
 * then releases it and its ownership and frees feed: the next producer may take the feed as
 * soon as this returns. NULL is allowed and does nothing. */
VCAM_FEED_API void VCAM_FEED_CALL vcam_feed_close(VcamFeed* feed);

/* Releases the feed and its ownership without changing the feed, as if the producer had ended
 * abruptly: cameras notice only because the frames stop. NULL is allowed and does nothing. */
VCAM_FEED_API void VCAM_FEED_CALL vcam_feed_detach(VcamFeed* feed);

#ifdef __cplusplus
}
#endif

#endif
