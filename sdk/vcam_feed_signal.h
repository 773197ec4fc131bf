/*
 * The feed's publish signal as the library keeps it (the protocol is in vcam_feed_format.h): the
 * pair of events it sets as it publishes, made with the feed. Internal to the library (Windows
 * only).
 */
#ifndef VCAM_FEED_SIGNAL_H
#define VCAM_FEED_SIGNAL_H

#include <windows.h>

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct VcamFeedSignal {
    HANDLE published[2]; /* event (c % 2) is set while the counter is c; both NULL: no signal */
} VcamFeedSignal;

/* Makes both events, reset, with the signal's security (sdk/trust/feed_security.h), or takes over
 * those that an earlier producer of this user left behind (a camera still holds them) when they
 * are of the library's own making, and resets them. 1 with the signal; 0 without it, both handles
 * NULL: another object holds one of the names, it is someone else's, or the system refused. The
 * feed works without it (cameras then look at the counter at their own deadlines), so this is never
 * a reason to fail. */
int vcam_feed_signal_open(VcamFeedSignal* signal);

/* Publishes counter into the write counter at word: resets the event of the frame after it, stores
 * the counter (a full barrier: the frame is complete before it is named), sets the counter's own
 * event. Without the signal, the store alone. */
void vcam_feed_signal_publish(VcamFeedSignal* signal, volatile LONG* word, uint32_t counter);

/* Closes both events (a camera that still holds them keeps them: it then sees frames come without
 * them, and paces without the signal). */
void vcam_feed_signal_close(VcamFeedSignal* signal);

/* Closes the feed's signal, so that it publishes as a producer of an earlier version of the
 * library: for the tests and the benchmark that weigh cameras against such a producer. */
struct VcamFeed;
void vcam_feed_without_signal(struct VcamFeed* feed);

#ifdef __cplusplus
}
#endif

#endif
