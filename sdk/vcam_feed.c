#include "sdk/vcam_feed.h"

#include <windows.h>

#include <stdlib.h>
#include <string.h>

struct VcamFeed {
    HANDLE mapping;
    uint8_t* view;
    VcamFeedLayout layout;
    uint32_t counter;
    volatile LONG state_chosen;
};

static volatile LONG* word_at(uint8_t* view, unsigned offset) {
    return (volatile LONG*)(view + offset);
}

static uint32_t read_u32(const uint8_t* view, unsigned offset) {
    uint32_t value;
    memcpy(&value, view + offset, sizeof value);
    return value;
}

static void write_u32(uint8_t* view, unsigned offset, uint32_t value) {
    memcpy(view + offset, &value, sizeof value);
}

static int64_t read_i64(const uint8_t* view, unsigned offset) {
    int64_t value;
    memcpy(&value, view + offset, sizeof value);
    return value;
}

/* Milliseconds in which a live producer publishes at least twice at the block's interval,
 * bounded so that a nonsense interval cannot stall us. */
static DWORD two_frames_ms(const uint8_t* view) {
    const int64_t interval = read_i64(view, VCAM_OFFSET_FRAME_INTERVAL);
    const int64_t ms = interval > 0 && interval < 10000000 ? interval * 2 / 10000 + 1 : 1000;
    return (DWORD)(ms < 50 ? 50 : ms);
}

/* Whether another producer still publishes in an existing block. A block records its producer's
 * process id; a block without one (written by some other program, or released) counts as owned
 * while its write counter keeps changing. */
static int owned_by_live_producer(const uint8_t* view) {
    const DWORD pid = read_u32(view, VCAM_FEED_OFFSET_PRODUCER_PID);
    if (pid != 0) {
        HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
        if (!process) return GetLastError() == ERROR_ACCESS_DENIED;
        DWORD code = 0;
        const int live = GetExitCodeProcess(process, &code) && code == STILL_ACTIVE;
        CloseHandle(process);
        if (live) return 1;
        return 0;
    }
    const uint32_t before = read_u32(view, VCAM_OFFSET_WRITE_COUNTER);
    Sleep(two_frames_ms(view));
    return read_u32(view, VCAM_OFFSET_WRITE_COUNTER) != before;
}

static void write_header(VcamFeed* feed, int32_t width, int32_t height, int64_t interval) {
    uint8_t* view = feed->view;
    InterlockedExchange(word_at(view, VCAM_OFFSET_STATE), VCAM_FEED_STATE_NOT_READY);
    InterlockedExchange(word_at(view, VCAM_OFFSET_WRITE_COUNTER), 0);
    write_u32(view, 0, 0);
    write_u32(view, VCAM_OFFSET_SLOT0, feed->layout.slot_offsets[0]);
    write_u32(view, VCAM_OFFSET_SLOT1, feed->layout.slot_offsets[1]);
    write_u32(view, VCAM_OFFSET_SLOT2, feed->layout.slot_offsets[2]);
    write_u32(view, VCAM_FEED_OFFSET_PRODUCER_PID, GetCurrentProcessId());
    write_u32(view, VCAM_OFFSET_WIDTH, (uint32_t)width);
    write_u32(view, VCAM_OFFSET_HEIGHT, (uint32_t)height);
    write_u32(view, 36, 0);
    memcpy(view + VCAM_OFFSET_FRAME_INTERVAL, &interval, sizeof interval);
    MemoryBarrier();
}

static void unmap_block(VcamFeed* feed) {
    UnmapViewOfFile(feed->view);
    CloseHandle(feed->mapping);
}

static void release(VcamFeed* feed) {
    unmap_block(feed);
    free(feed);
}

/* Maps the block for feed->layout: a new one, or an old one that no live producer owns and that
 * is large enough. An old block that is too small is marked closed for its readers (cameras let
 * go of a closed block within a frame, and the name is then free for a larger one) and given up;
 * *retry_ms is then how long to give its readers before asking again. */
static int map_block(VcamFeed* feed, DWORD* retry_ms) {
    feed->mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, NULL, PAGE_READWRITE, 0,
                                       feed->layout.block_bytes, VCAM_FRAME_BLOCK_NAME);
    const DWORD created_error = GetLastError();
    if (!feed->mapping) {
        SetLastError(created_error);
        return created_error == ERROR_NOT_ENOUGH_MEMORY || created_error == ERROR_COMMITMENT_LIMIT
                   ? VCAM_FEED_ERROR_MEMORY
                   : VCAM_FEED_ERROR_SYSTEM;
    }
    const int existed = created_error == ERROR_ALREADY_EXISTS;

    feed->view = (uint8_t*)MapViewOfFile(feed->mapping, FILE_MAP_WRITE, 0, 0, 0);
    MEMORY_BASIC_INFORMATION region;
    if (!feed->view || !VirtualQuery(feed->view, &region, sizeof region)) {
        const DWORD error = GetLastError();
        if (feed->view) UnmapViewOfFile(feed->view);
        CloseHandle(feed->mapping);
        SetLastError(error);
        return VCAM_FEED_ERROR_SYSTEM;
    }
    if (!existed) return VCAM_FEED_OK;

    int result = VCAM_FEED_OK;
    *retry_ms = 50;
    if (region.RegionSize < VCAM_HEADER_BYTES) {
        result = VCAM_FEED_ERROR_IN_USE;
    } else if (owned_by_live_producer(feed->view)) {
        result = VCAM_FEED_ERROR_BUSY;
    } else if (region.RegionSize < feed->layout.block_bytes) {
        result = VCAM_FEED_ERROR_IN_USE;
        *retry_ms = two_frames_ms(feed->view);
        InterlockedExchange(word_at(feed->view, VCAM_OFFSET_STATE), VCAM_STATE_CLOSED);
    }
    if (result != VCAM_FEED_OK) {
        unmap_block(feed);
        return result;
    }
    /* A reader may still hold the old slot places: show it the close first, so that it lets go
     * and opens the block anew once this producer runs. */
    volatile LONG* state = word_at(feed->view, VCAM_OFFSET_STATE);
    if (InterlockedExchange(state, VCAM_STATE_CLOSED) != VCAM_STATE_CLOSED) Sleep(two_frames_ms(feed->view));
    return VCAM_FEED_OK;
}

/* Times a producer asks again for an old block that is too small for it, each after its readers
 * had two frames to let go of it. */
#define TOO_SMALL_ATTEMPTS 8

int vcam_feed_create(int32_t width, int32_t height, int64_t frame_interval, VcamFeed** out) {
    if (!out) return VCAM_FEED_ERROR_ARGUMENT;
    *out = NULL;
    int result = vcam_feed_check_format(width, height, frame_interval);
    if (result != VCAM_FEED_OK) return result;

    VcamFeed* feed = (VcamFeed*)calloc(1, sizeof *feed);
    if (!feed) return VCAM_FEED_ERROR_MEMORY;
    vcam_feed_compute_layout(width, height, &feed->layout);
    for (int attempt = 1;; ++attempt) {
        DWORD retry_ms = 0;
        result = map_block(feed, &retry_ms);
        if (result != VCAM_FEED_ERROR_IN_USE || attempt == TOO_SMALL_ATTEMPTS) break;
        Sleep(retry_ms);
    }
    if (result != VCAM_FEED_OK) {
        const DWORD error = GetLastError();
        free(feed);
        SetLastError(error);
        return result;
    }
    write_header(feed, width, height, frame_interval);
    *out = feed;
    return VCAM_FEED_OK;
}

size_t vcam_feed_frame_bytes(const VcamFeed* feed) { return feed ? feed->layout.frame_bytes : 0; }

uint8_t* vcam_feed_frame_buffer(VcamFeed* feed) {
    if (!feed) return NULL;
    const uint32_t slot = vcam_feed_slot_of(vcam_feed_next_counter(feed->counter));
    return feed->view + feed->layout.slot_offsets[slot] + VCAM_SLOT_HEADER_BYTES;
}

int vcam_feed_publish_buffer(VcamFeed* feed) {
    if (!feed) return VCAM_FEED_ERROR_ARGUMENT;
    const uint32_t next = vcam_feed_next_counter(feed->counter);
    uint8_t* slot_header = feed->view + feed->layout.slot_offsets[vcam_feed_slot_of(next)];
    write_u32(slot_header, VCAM_FEED_SLOT_OFFSET_COUNTER, next);
    /* A full barrier: every byte of the frame is in place before the counter names its slot. */
    InterlockedExchange(word_at(feed->view, VCAM_OFFSET_WRITE_COUNTER), (LONG)next);
    feed->counter = next;
    if (!feed->state_chosen) {
        InterlockedCompareExchange(word_at(feed->view, VCAM_OFFSET_STATE), VCAM_STATE_RUNNING,
                                   VCAM_FEED_STATE_NOT_READY);
    }
    return VCAM_FEED_OK;
}

int vcam_feed_publish(VcamFeed* feed, const uint8_t* nv12, size_t bytes) {
    if (!feed || !nv12) return VCAM_FEED_ERROR_ARGUMENT;
    if (bytes != feed->layout.frame_bytes) return VCAM_FEED_ERROR_FRAME_BYTES;
    memcpy(vcam_feed_frame_buffer(feed), nv12, bytes);
    return vcam_feed_publish_buffer(feed);
}

int vcam_feed_set_state(VcamFeed* feed, int32_t state) {
    if (!feed) return VCAM_FEED_ERROR_ARGUMENT;
    InterlockedExchange(&feed->state_chosen, 1);
    InterlockedExchange(word_at(feed->view, VCAM_OFFSET_STATE), state);
    return VCAM_FEED_OK;
}

uint32_t vcam_feed_write_counter(const VcamFeed* feed) { return feed ? feed->counter : 0; }

/* The block no longer belongs to this process: a later producer may take it over at once. */
static void disown(VcamFeed* feed) {
    InterlockedExchange(word_at(feed->view, VCAM_FEED_OFFSET_PRODUCER_PID), 0);
}

void vcam_feed_close(VcamFeed* feed) {
    if (!feed) return;
    vcam_feed_set_state(feed, VCAM_STATE_CLOSED);
    disown(feed);
    release(feed);
}

void vcam_feed_detach(VcamFeed* feed) {
    if (!feed) return;
    disown(feed);
    release(feed);
}
