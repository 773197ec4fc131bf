/*
 * A program as an MSVC toolchain builds it against vcam_feed.dll: compiled for the *-windows-msvc
 * target, linked by lld-link (the linker that takes MSVC's command line and library formats) with
 * vcam_feed.lib and nothing else: no C runtime, so it reports through its exit code alone, 0 when
 * every call gave what it should and otherwise the number of the first check that failed. On
 * 32-bit it is compiled with stdcall as the default convention (as MSVC's /Gz), so that only the
 * header's __cdecl marks keep the calls right: a call made in the wrong convention unbalances the
 * stack, which the many calls below would not survive.
 */
#include "sdk/vcam_feed.h"

enum { kWidth = 64, kHeight = 48 };

/* BSS rather than the stack: a large frame would need the C runtime's stack probe. */
static uint8_t g_bgra[kWidth * kHeight * 4];

/* The compiler may turn loops into these calls; there is no C runtime to provide them. */
void* memset(void* to, int value, size_t count) {
    volatile uint8_t* p = (volatile uint8_t*)to;
    while (count--) *p++ = (uint8_t)value;
    return to;
}
void* memcpy(void* to, const void* from, size_t count) {
    volatile uint8_t* p = (volatile uint8_t*)to;
    const uint8_t* q = (const uint8_t*)from;
    while (count--) *p++ = *q++;
    return to;
}

static int same_text(const char* a, const char* b) {
    while (*a && *a == *b) ++a, ++b;
    return *a == *b;
}

int __cdecl consumer_main(void) {
    if (vcam_feed_version() == 0) return 1;
    if (vcam_feed_check_format(kWidth, kHeight, 333333) != VCAM_FEED_OK) return 2;
    if (vcam_feed_check_format(kWidth + 1, kHeight, 333333) != VCAM_FEED_ERROR_SIZE) return 3;
    if (!same_text(vcam_feed_result_text(VCAM_FEED_ERROR_BUSY), "another producer owns the feed")) return 4;
    VcamFeed* feed = 0;
    if (vcam_feed_create(kWidth, kHeight, 333333, &feed) != VCAM_FEED_OK || !feed) return 5;
    int32_t width = 0, height = 0;
    int64_t interval = 0;
    if (vcam_feed_get_format(feed, &width, &height, &interval) != VCAM_FEED_OK || width != kWidth ||
        height != kHeight || interval != 333333)
        return 6;
    if (vcam_feed_frame_bytes(feed) != kWidth * kHeight * 3 / 2) return 7;
    /* White BGRA: Y 235, U and V 128. */
    for (int i = 0; i < kWidth * kHeight * 4; ++i) g_bgra[i] = 255;
    for (int frame = 0; frame < 100; ++frame) {
        if (vcam_feed_publish_bgra(feed, g_bgra, 0) != VCAM_FEED_OK) return 8;
    }
    if (vcam_feed_write_counter(feed) != 100) return 9;
    if (vcam_feed_publish_bgra(feed, g_bgra, kWidth * 4 - 1) != VCAM_FEED_ERROR_ARGUMENT) return 10;
    uint8_t* next = vcam_feed_frame_buffer(feed);
    if (!next) return 11;
    for (int i = 0; i < kWidth * kHeight; ++i) next[i] = 235;
    for (int i = kWidth * kHeight; i < kWidth * kHeight * 3 / 2; ++i) next[i] = 128;
    if (vcam_feed_publish_buffer(feed) != VCAM_FEED_OK) return 12;
    if (vcam_feed_set_state(feed, VCAM_STATE_RUNNING) != VCAM_FEED_OK) return 13;
    int64_t late = -1;
    for (int frame = 0; frame < 3; ++frame) {
        if (vcam_feed_wait(feed, &late) != VCAM_FEED_OK || late < 0) return 14;
    }
    vcam_feed_close(feed);
    return 0;
}
