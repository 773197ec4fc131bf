/* Pacing for producers: waiting on a waitable timer for the feed's next frame deadline. */
#include "sdk/vcam_feed.h"

#include <windows.h>

#include <mmsystem.h>

#include <stdlib.h>

#include "sdk/vcam_feed_pacer.h"
#include "sdk/vcam_feed_schedule.h"

/* Windows 10 1803 on; older systems refuse the flag (ERROR_INVALID_PARAMETER). The headers may
 * predate it. */
#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

struct VcamFeedPacer {
    VcamFeedSchedule schedule;
    HANDLE timer;      /* NULL where none could be made: then Sleep */
    int precise;       /* a high-resolution timer */
    int period_begun;  /* timeBeginPeriod(1) holds for this pacer */
};

static int64_t counter_now(void) {
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return now.QuadPart;
}

VcamFeedPacer* vcam_feed_pacer_create(int64_t interval, VcamFeedTimer timer) {
    VcamFeedPacer* pacer = (VcamFeedPacer*)calloc(1, sizeof *pacer);
    if (!pacer) return NULL;
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    vcam_feed_schedule_start(&pacer->schedule, interval, frequency.QuadPart > 0 ? frequency.QuadPart : 1);
    if (timer == VCAM_FEED_TIMER_BEST) {
        pacer->timer = CreateWaitableTimerExW(NULL, NULL, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION,
                                              SYNCHRONIZE | TIMER_MODIFY_STATE);
        pacer->precise = pacer->timer != NULL;
    }
    if (!pacer->timer) {
        /* A plain timer keeps the system's timer period, 15.6 ms by default: its wake-ups would
         * stray by up to that much around each deadline. With the period at 1 ms they stay within
         * about a millisecond; the rate is right either way, the deadlines being absolute. */
        pacer->timer = CreateWaitableTimerExW(NULL, NULL, 0, SYNCHRONIZE | TIMER_MODIFY_STATE);
        pacer->period_begun = timeBeginPeriod(1) == TIMERR_NOERROR;
    }
    return pacer;
}

void vcam_feed_pacer_wait(VcamFeedPacer* pacer, int64_t* late) {
    const int64_t now = counter_now();
    const int64_t deadline = vcam_feed_schedule_next(&pacer->schedule, now, late);
    if (deadline <= now) return;
    /* A relative due time (negative): the timer runs on the system's interrupt time, not on the
     * performance counter, so only the distance is handed over. */
    const int64_t wait = vcam_feed_duration_of(deadline - now, pacer->schedule.frequency);
    if (wait <= 0) return;
    LARGE_INTEGER due;
    due.QuadPart = -wait;
    if (pacer->timer && SetWaitableTimer(pacer->timer, &due, 0, NULL, NULL, FALSE)) {
        WaitForSingleObject(pacer->timer, INFINITE);
    } else {
        Sleep((DWORD)((wait + 9999) / 10000));
    }
}

int vcam_feed_pacer_is_precise(const VcamFeedPacer* pacer) { return pacer && pacer->precise; }

void vcam_feed_pacer_free(VcamFeedPacer* pacer) {
    if (!pacer) return;
    if (pacer->timer) CloseHandle(pacer->timer);
    if (pacer->period_begun) timeEndPeriod(1);
    free(pacer);
}

int VCAM_FEED_CALL vcam_feed_wait(VcamFeed* feed, int64_t* late) {
    int64_t ignored;
    int64_t* lateness = late ? late : &ignored;
    *lateness = 0;
    if (!feed) return VCAM_FEED_ERROR_ARGUMENT;
    VcamFeedPacer* pacer = vcam_feed_pacer_of(feed);
    if (!pacer) return VCAM_FEED_ERROR_MEMORY;
    vcam_feed_pacer_wait(pacer, lateness);
    return VCAM_FEED_OK;
}
