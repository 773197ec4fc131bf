/*
 * A producer built against the installed SDK: creates the feed, publishes one frame and closes.
 * Before closing it looks at the feed as the camera would, by name and read-only, to show that
 * the frame arrived. Prints "published one frame" and exits with 0 when all of that worked.
 */
#include <stdio.h>
#include <string.h>

#include <windows.h>

#include "sdk/vcam_feed.h"

enum { kWidth = 64, kHeight = 48, kLuma = 0x51, kChroma = 0x80 };

static uint32_t read_u32(const uint8_t* view, int offset) {
    uint32_t value;
    memcpy(&value, view + offset, sizeof value);
    return value;
}

/* Whether the feed under its name holds a running kWidth x kHeight frame of luma kLuma. */
static int feed_shows_frame(void) {
    HANDLE mapping = OpenFileMappingW(FILE_MAP_READ, FALSE, VCAM_FEED_NAME);
    if (mapping == NULL) {
        return 0;
    }
    const uint8_t* view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
    int shows = 0;
    if (view != NULL) {
        const uint32_t counter = read_u32(view, VCAM_OFFSET_WRITE_COUNTER);
        const uint32_t slot = read_u32(view, VCAM_OFFSET_SLOT0 + 4 * (int)(counter % VCAM_SLOT_COUNT));
        const uint8_t* frame = view + slot + VCAM_SLOT_HEADER_BYTES;
        shows = counter != 0 && (int32_t)read_u32(view, VCAM_OFFSET_STATE) == VCAM_STATE_RUNNING &&
                (int32_t)read_u32(view, VCAM_OFFSET_WIDTH) == kWidth &&
                (int32_t)read_u32(view, VCAM_OFFSET_HEIGHT) == kHeight && frame[0] == kLuma &&
                frame[kWidth * kHeight - 1] == kLuma && frame[kWidth * kHeight] == kChroma;
        UnmapViewOfFile(view);
    }
    CloseHandle(mapping);
    return shows;
}

int main(void) {
    VcamFeed* feed = NULL;
    int result = vcam_feed_create(kWidth, kHeight, 333333, &feed);
    if (result != VCAM_FEED_OK) {
        fprintf(stderr, "vcam_feed_create: %d\n", result);
        return 1;
    }
    uint8_t* frame = vcam_feed_frame_buffer(feed);
    memset(frame, kLuma, kWidth * kHeight);
    memset(frame + kWidth * kHeight, kChroma, vcam_feed_frame_bytes(feed) - kWidth * kHeight);
    result = vcam_feed_publish_buffer(feed);
    const int shown = result == VCAM_FEED_OK && feed_shows_frame();
    vcam_feed_close(feed);
    if (result != VCAM_FEED_OK) {
        fprintf(stderr, "vcam_feed_publish_buffer: %d\n", result);
        return 2;
    }
    if (!shown) {
        fprintf(stderr, "the published frame is not in the feed\n");
        return 3;
    }
    puts("published one frame");
    return 0;
}
