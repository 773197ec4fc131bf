/*
 * The rest of the README's producer (its snippet, compiled from the README's text, is the other
 * source of this program): the drawing it leaves to the user, which here notes when each frame is
 * drawn, and, once the snippet's main returns, a report of what it did: the frames drawn, the
 * feed's write counter and state as a camera would read them, and the rate of the paced loop: from
 * the second frame drawn, the first after a wait, to the last (the first is drawn at once, before
 * the schedule starts).
 */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <windows.h>

#include "sdk/vcam_feed_format.h"

void draw_frame(uint32_t* picture, int frame);

static int g_drawn;
static LARGE_INTEGER g_paced, g_last;
static HANDLE g_mapping;
static const uint8_t* g_view;

static int32_t word_at(int offset) {
    return g_view ? *(const volatile int32_t*)(g_view + offset) : -1;
}

static void report(void) {
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    const double seconds = (double)(g_last.QuadPart - g_paced.QuadPart) / (double)frequency.QuadPart;
    printf("drew %d frames; write counter %ld, state %ld; %.3f frames per second over %.3f s\n", g_drawn,
           (long)word_at(VCAM_OFFSET_WRITE_COUNTER), (long)word_at(VCAM_OFFSET_STATE),
           seconds > 0 ? (g_drawn - 2) / seconds : 0.0, seconds);
    fflush(stdout);
}

void draw_frame(uint32_t* picture, int frame) {
    QueryPerformanceCounter(&g_last);
    if (++g_drawn == 2) g_paced = g_last;
    if (g_drawn == 1) {
        /* The snippet draws its first frame right after creating the feed: look at it as a camera
         * does, and hold it, so that the counter and the state can be read after the close. */
        g_mapping = OpenFileMappingW(FILE_MAP_READ, FALSE, VCAM_FEED_NAME);
        if (g_mapping) g_view = (const uint8_t*)MapViewOfFile(g_mapping, FILE_MAP_READ, 0, 0, 0);
        atexit(report);
    }
    picture[0] = 0xFF000000u | (uint32_t)frame;
}
