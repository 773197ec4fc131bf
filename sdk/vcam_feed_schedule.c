#include "sdk/vcam_feed_schedule.h"

enum { kUnitsPerSecond = 10000000 };

int64_t vcam_feed_ticks_of(int64_t duration, int64_t frequency) {
    return duration / kUnitsPerSecond * frequency + duration % kUnitsPerSecond * frequency / kUnitsPerSecond;
}

int64_t vcam_feed_duration_of(int64_t ticks, int64_t frequency) {
    return ticks / frequency * kUnitsPerSecond + ticks % frequency * kUnitsPerSecond / frequency;
}

void vcam_feed_schedule_start(VcamFeedSchedule* schedule, int64_t interval, int64_t frequency) {
    schedule->interval = interval;
    schedule->frequency = frequency;
    schedule->origin = 0;
    schedule->index = 0;
    schedule->started = 0;
}

int64_t vcam_feed_schedule_next(VcamFeedSchedule* schedule, int64_t now, int64_t* late) {
    *late = 0;
    if (!schedule->started) {
        schedule->started = 1;
        schedule->origin = now;
        schedule->index = 0;
    }
    const int64_t frame = schedule->index + 1;
    const int64_t deadline = schedule->origin + vcam_feed_ticks_of(frame * schedule->interval, schedule->frequency);
    if (now <= deadline) {
        schedule->index = frame;
        return deadline;
    }
    *late = vcam_feed_duration_of(now - deadline, schedule->frequency);
    if (*late >= schedule->interval) {
        /* A frame or more behind: this one counts as published now, and the next is due an
         * interval later, rather than at once. */
        schedule->origin = now;
        schedule->index = 0;
    } else {
        schedule->index = frame;
    }
    return now;
}
