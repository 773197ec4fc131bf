/*
 * The waits of vcam_feed_wait, one pacer per feed, made at its first wait and freed with the feed.
 * Internal to the library (Windows only).
 */
#ifndef VCAM_FEED_PACER_H
#define VCAM_FEED_PACER_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct VcamFeedPacer VcamFeedPacer;

/* How a pacer waits: on a high-resolution waitable timer where the system has one (Windows 10
 * 1803 on), else on a plain one with the system's timer period set to 1 ms while the pacer lives.
 * The second is what older systems get; tests ask for it by name. */
typedef enum VcamFeedTimer { VCAM_FEED_TIMER_BEST = 0, VCAM_FEED_TIMER_PLAIN = 1 } VcamFeedTimer;

/* NULL when out of memory. */
VcamFeedPacer* vcam_feed_pacer_create(int64_t interval, VcamFeedTimer timer);

/* Waits for the next deadline (sdk/vcam_feed_schedule.h); *late as there. */
void vcam_feed_pacer_wait(VcamFeedPacer* pacer, int64_t* late);

/* Whether the pacer waits on a high-resolution timer. */
int vcam_feed_pacer_is_precise(const VcamFeedPacer* pacer);

/* NULL is allowed and does nothing. */
void vcam_feed_pacer_free(VcamFeedPacer* pacer);

/* The feed's pacer, made on the first call (sdk/vcam_feed.c keeps it); NULL when it cannot be. */
struct VcamFeed;
VcamFeedPacer* vcam_feed_pacer_of(struct VcamFeed* feed);

#ifdef __cplusplus
}
#endif

#endif
