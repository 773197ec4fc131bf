/*
 * Pure arithmetic behind vcam_feed.h: argument checks, the placement of the three slots in the
 * feed, and the order in which the write counter advances. No platform headers, so it
 * builds and is tested everywhere. vcam_feed.dll exports the calls marked VCAM_FEED_API; the
 * layout arithmetic, for producers that write the feed themselves, is in the static libraries.
 */
#ifndef VCAM_FEED_LAYOUT_H
#define VCAM_FEED_LAYOUT_H

#include <stddef.h>
#include <stdint.h>

#include "sdk/vcam_feed_api.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Results of every vcam_feed call: 0 on success, a negative code otherwise. */
enum {
    VCAM_FEED_OK = 0,
    VCAM_FEED_ERROR_ARGUMENT = -1,   /* a null pointer or an unusable argument */
    VCAM_FEED_ERROR_SIZE = -2,       /* width or height not even, or outside 2..VCAM_FEED_MAX_SIDE */
    VCAM_FEED_ERROR_INTERVAL = -3,   /* frame interval outside VCAM_MIN/MAX_FRAME_INTERVAL */
    VCAM_FEED_ERROR_BUSY = -4,       /* another producer owns the feed */
    VCAM_FEED_ERROR_IN_USE = -5,     /* an earlier, smaller feed is still held open by a reader */
    VCAM_FEED_ERROR_SYSTEM = -6,     /* the system refused the mapping (GetLastError tells why) */
    VCAM_FEED_ERROR_MEMORY = -7,     /* out of memory */
    VCAM_FEED_ERROR_FRAME_BYTES = -8, /* a frame of another byte count than width * height * 3 / 2 */
    VCAM_FEED_ERROR_NAME_TAKEN = -9   /* another process holds the feed's name: an object of that
                                         name that is no feed of this user's made by this library */
};

/* Largest width or height a producer may publish. */
#define VCAM_FEED_MAX_SIDE 16384

/* The state a feed has between its creation and its first frame: not ready. */
#define VCAM_FEED_STATE_NOT_READY 1

/*
 * What the producer keeps in the places the camera does not read: at slot header offset 0, the
 * write counter value with which the slot's frame was published. The header's reserved words are
 * written 0.
 */
enum {
    VCAM_FEED_SLOT_OFFSET_COUNTER = 0
};

/* Where everything lies in a feed for one frame size. */
typedef struct VcamFeedLayout {
    uint32_t frame_bytes;       /* width * height * 3 / 2 */
    uint32_t slot_offsets[3];   /* from the start of the feed to each slot header */
    /* Bytes of the whole feed: the header plus three slots. block_bytes is its former name, kept
     * so that existing producers still compile (old feed name, deprecated). An unnamed union is C11
     * and C++; gcc and clang are told it is meant, so that a C99 producer compiled with -pedantic
     * still takes this header. */
#if defined(__GNUC__)
    __extension__
#endif
    union {
        uint32_t feed_bytes;
        uint32_t block_bytes;   /* old feed name: deprecated, use feed_bytes */
    };
} VcamFeedLayout;

/* VCAM_FEED_OK, VCAM_FEED_ERROR_SIZE or VCAM_FEED_ERROR_INTERVAL: whether vcam_feed_create takes
 * this format. Pure arithmetic, any thread. */
VCAM_FEED_API int VCAM_FEED_CALL vcam_feed_check_format(int32_t width, int32_t height, int64_t frame_interval);

/* Fills layout for a valid size (VCAM_FEED_OK) or gives VCAM_FEED_ERROR_SIZE / _ARGUMENT. The
 * slots follow the 48-byte header back to back, each a 32-byte slot header and one frame. */
int VCAM_FEED_CALL vcam_feed_compute_layout(int32_t width, int32_t height, VcamFeedLayout* layout);

/* Slot named by a write counter: counter % 3. */
uint32_t VCAM_FEED_CALL vcam_feed_slot_of(uint32_t counter);

/* The counter value that publishes the next frame: counter + 1, or counter + 2 where adding 1
 * would wrap around to a value naming the same slot (0xFFFFFFFF and 0 both name slot 0). The
 * new frame goes into the slot that this value names, which is never the current one. */
uint32_t VCAM_FEED_CALL vcam_feed_next_counter(uint32_t counter);

/* A short English description of a result code, never NULL ("unknown error" for a code this
 * version does not know); static text, any thread. */
VCAM_FEED_API const char* VCAM_FEED_CALL vcam_feed_result_text(int result);

#ifdef __cplusplus
}
#endif

#endif
