/*
 * The deadlines behind vcam_feed_wait: frame k is due at origin + k * interval, computed from k
 * each time on the tick counter (the performance counter), so that nothing accumulates however
 * long a producer runs. A caller that comes after its deadline is told how late, and is not made
 * to wait; one a whole interval or more behind starts a new schedule from the moment it came,
 * instead of catching up with a burst of frames. Internal to the library: pure arithmetic, no
 * platform headers, so that it is tested natively.
 */
#ifndef VCAM_FEED_SCHEDULE_H
#define VCAM_FEED_SCHEDULE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct VcamFeedSchedule {
    int64_t interval;   /* 100 ns units, VCAM_MIN_FRAME_INTERVAL .. VCAM_MAX_FRAME_INTERVAL */
    int64_t frequency;  /* ticks per second, above 0 */
    int64_t origin;     /* the tick of frame 0 */
    int64_t index;      /* the frame whose deadline was given last */
    int started;        /* 0 until the first wait */
} VcamFeedSchedule;

void vcam_feed_schedule_start(VcamFeedSchedule* schedule, int64_t interval, int64_t frequency);

/* The tick to wait until for the next frame, asked at tick `now`; *late (100 ns units) is how far
 * the caller came after that frame's deadline, 0 when in time (the deadline given is then in the
 * future or now). The first call starts the schedule: its frame is due one interval after `now`. */
int64_t vcam_feed_schedule_next(VcamFeedSchedule* schedule, int64_t now, int64_t* late);

/* 100 ns units in ticks and ticks in 100 ns units, rounded down, without overflow for any run. */
int64_t vcam_feed_ticks_of(int64_t duration, int64_t frequency);
int64_t vcam_feed_duration_of(int64_t ticks, int64_t frequency);

#ifdef __cplusplus
}
#endif

#endif
