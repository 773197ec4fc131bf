#include "sdk/vcam_feed.h"

#include <windows.h>

#include <stdlib.h>
#include <string.h>

#include "sdk/trust/feed_security.h"
#include "sdk/vcam_feed_pacer.h"
#include "sdk/vcam_feed_signal.h"

/* Ownership of the feed: the named mutex VCAM_FEED_OWNER_NAME, held for as long as the
 * feed lives. A mutex belongs to a thread, and an application may create, publish and close on
 * different threads, so a small thread of the library holds it: ownership then ends only with
 * vcam_feed_close / vcam_feed_detach or with the process. A producer that ends without closing,
 * or is killed, leaves the mutex abandoned, and the next producer gets it at once. */
typedef struct Ownership {
    HANDLE mutex;
    HANDLE holder;     /* the thread that owns the mutex */
    HANDLE answered;   /* set by the holder once it has tried the mutex */
    HANDLE let_go;     /* set to make the holder release the mutex and end */
    HANDLE released;   /* set by the holder once it has released the mutex */
    DWORD tried;       /* what the holder's wait gave: WAIT_OBJECT_0, WAIT_ABANDONED, ... */
} Ownership;

struct VcamFeed {
    HANDLE mapping;
    uint8_t* view;
    /* The format as created: the feed's own header is writable by other processes of the user,
     * and the frames' size must not follow what one of them writes there. */
    int32_t width, height;
    int64_t interval;
    VcamFeedLayout layout;
    uint32_t counter;
    volatile LONG state_chosen;
    Ownership owner;
    VcamFeedSignal signal; /* the publish signal, where the feed has one */
    VcamFeedPacer* pacer;  /* vcam_feed_wait's, from its first call */
};

static volatile LONG* word_at(uint8_t* view, unsigned offset) {
    return (volatile LONG*)(view + offset);
}

static void write_u32(uint8_t* view, unsigned offset, uint32_t value) {
    memcpy(view + offset, &value, sizeof value);
}

static int64_t read_i64(const uint8_t* view, unsigned offset) {
    int64_t value;
    memcpy(&value, view + offset, sizeof value);
    return value;
}

/* Milliseconds in which a camera reads at least two frames at the feed's interval, bounded so
 * that a nonsense interval cannot stall us. */
static DWORD two_frames_ms(const uint8_t* view) {
    const int64_t interval = read_i64(view, VCAM_OFFSET_FRAME_INTERVAL);
    const int64_t ms = interval > 0 && interval < 10000000 ? interval * 2 / 10000 + 1 : 1000;
    return (DWORD)(ms < 50 ? 50 : ms);
}

static void close_handle(HANDLE* handle) {
    if (*handle) CloseHandle(*handle);
    *handle = NULL;
}

static DWORD WINAPI hold_ownership(void* context) {
    Ownership* owner = (Ownership*)context;
    owner->tried = WaitForSingleObject(owner->mutex, 0);
    const int owned = owner->tried == WAIT_OBJECT_0 || owner->tried == WAIT_ABANDONED;
    SetEvent(owner->answered);
    if (owned) {
        WaitForSingleObject(owner->let_go, INFINITE);
        ReleaseMutex(owner->mutex);
    }
    SetEvent(owner->released);
    return 0;
}

static void free_ownership(Ownership* owner) {
    close_handle(&owner->holder);
    close_handle(&owner->answered);
    close_handle(&owner->let_go);
    close_handle(&owner->released);
    close_handle(&owner->mutex);
}

/* Gives up the mutex. The holder's release is waited for, so that a producer created right after
 * this returns finds the feed free; its thread's end is not (a call under the loader lock would
 * wait for ever), and a holder that the ending process has already stopped counts as done. */
static void release_ownership(Ownership* owner) {
    SetEvent(owner->let_go);
    HANDLE done[2] = {owner->released, owner->holder};
    WaitForMultipleObjects(2, done, FALSE, INFINITE);
    free_ownership(owner);
}

/* Takes the feed's mutex, or tells why not: VCAM_FEED_ERROR_BUSY while another producer owns it
 * (also one of another user or elevation, whose mutex this process may not even open). */
static int take_ownership(Ownership* owner) {
    /* No namespace prefix and the creator's default security, as for the feed itself: both
     * objects live in the session's namespace, and whoever may open the one may open the other. */
    owner->mutex = CreateMutexW(NULL, FALSE, VCAM_FEED_OWNER_NAME);
    if (!owner->mutex) return GetLastError() == ERROR_ACCESS_DENIED ? VCAM_FEED_ERROR_BUSY : VCAM_FEED_ERROR_SYSTEM;
    owner->answered = CreateEventW(NULL, TRUE, FALSE, NULL);
    owner->let_go = CreateEventW(NULL, TRUE, FALSE, NULL);
    owner->released = CreateEventW(NULL, TRUE, FALSE, NULL);
    if (owner->answered && owner->let_go && owner->released)
        owner->holder = CreateThread(NULL, 64 * 1024, hold_ownership, owner, STACK_SIZE_PARAM_IS_A_RESERVATION, NULL);
    if (!owner->holder) {
        const DWORD error = GetLastError();
        free_ownership(owner);
        SetLastError(error);
        return VCAM_FEED_ERROR_SYSTEM;
    }
    HANDLE answer[2] = {owner->answered, owner->holder};
    WaitForMultipleObjects(2, answer, FALSE, INFINITE);
    if (owner->tried == WAIT_OBJECT_0 || owner->tried == WAIT_ABANDONED) return VCAM_FEED_OK;
    release_ownership(owner);
    return owner->tried == WAIT_TIMEOUT ? VCAM_FEED_ERROR_BUSY : VCAM_FEED_ERROR_SYSTEM;
}

static void write_header(VcamFeed* feed, int32_t width, int32_t height, int64_t interval) {
    uint8_t* view = feed->view;
    feed->width = width;
    feed->height = height;
    feed->interval = interval;
    InterlockedExchange(word_at(view, VCAM_OFFSET_STATE), VCAM_FEED_STATE_NOT_READY);
    InterlockedExchange(word_at(view, VCAM_OFFSET_WRITE_COUNTER), 0);
    write_u32(view, 0, 0);
    write_u32(view, VCAM_OFFSET_SLOT0, feed->layout.slot_offsets[0]);
    write_u32(view, VCAM_OFFSET_SLOT1, feed->layout.slot_offsets[1]);
    write_u32(view, VCAM_OFFSET_SLOT2, feed->layout.slot_offsets[2]);
    write_u32(view, 24, 0);
    write_u32(view, VCAM_OFFSET_WIDTH, (uint32_t)width);
    write_u32(view, VCAM_OFFSET_HEIGHT, (uint32_t)height);
    write_u32(view, 36, 0);
    memcpy(view + VCAM_OFFSET_FRAME_INTERVAL, &interval, sizeof interval);
    MemoryBarrier();
}

static void unmap_feed(VcamFeed* feed) {
    UnmapViewOfFile(feed->view);
    CloseHandle(feed->mapping);
}

/* The feed first, the mutex last: once a successor owns the feed, this process no longer
 * touches it. */
static void release(VcamFeed* feed) {
    vcam_feed_pacer_free(feed->pacer);
    vcam_feed_signal_close(&feed->signal);
    unmap_feed(feed);
    release_ownership(&feed->owner);
    free(feed);
}

/* Maps the feed for feed->layout, with the feed's mutex held: a new one, or one that an earlier
 * producer left (readers still hold it), when it is large enough. An old feed that is too small
 * is marked closed for its readers (cameras let go of a closed feed within a frame, and the name
 * is then free for a larger one) and given up; *retry_ms is then how long to give its readers
 * before asking again. */
static int map_feed(VcamFeed* feed, DWORD* retry_ms) {
    /* An existing feed keeps the security it was created with: it is used only when that is the
     * library's own (sdk/trust/feed_security.h). */
    VcamFeedSecurity security;
    feed->mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, vcam_feed_security_make(&security), PAGE_READWRITE, 0,
                                       feed->layout.feed_bytes, VCAM_FEED_NAME);
    const DWORD created_error = GetLastError();
    vcam_feed_security_free(&security);
    if (!feed->mapping) {
        const int result = vcam_feed_name_held_elsewhere(created_error, VCAM_FEED_NAME) ? VCAM_FEED_ERROR_NAME_TAKEN
                           : created_error == ERROR_NOT_ENOUGH_MEMORY || created_error == ERROR_COMMITMENT_LIMIT
                               ? VCAM_FEED_ERROR_MEMORY
                               : VCAM_FEED_ERROR_SYSTEM;
        SetLastError(created_error);
        return result;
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
    /* Someone else's object: not a byte of it is touched. */
    if (vcam_feed_security_judge(&security, feed->mapping, feed->view) != VCAM_TAKEOVER_OURS) {
        unmap_feed(feed);
        return VCAM_FEED_ERROR_NAME_TAKEN;
    }

    int result = VCAM_FEED_OK;
    *retry_ms = 50;
    if (region.RegionSize < VCAM_HEADER_BYTES) {
        result = VCAM_FEED_ERROR_IN_USE;
    } else if (region.RegionSize < feed->layout.feed_bytes) {
        result = VCAM_FEED_ERROR_IN_USE;
        *retry_ms = two_frames_ms(feed->view);
        InterlockedExchange(word_at(feed->view, VCAM_OFFSET_STATE), VCAM_STATE_CLOSED);
    }
    if (result != VCAM_FEED_OK) {
        unmap_feed(feed);
        return result;
    }
    /* A reader may still hold the old slot places: show it the close first, so that it lets go
     * and opens the feed anew once this producer runs. */
    volatile LONG* state = word_at(feed->view, VCAM_OFFSET_STATE);
    if (InterlockedExchange(state, VCAM_STATE_CLOSED) != VCAM_STATE_CLOSED) Sleep(two_frames_ms(feed->view));
    return VCAM_FEED_OK;
}

/* Times a producer asks again for an old feed that is too small for it, each after its readers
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
    result = take_ownership(&feed->owner);
    for (int attempt = 1; result == VCAM_FEED_OK || result == VCAM_FEED_ERROR_IN_USE; ++attempt) {
        DWORD retry_ms = 0;
        result = map_feed(feed, &retry_ms);
        if (result != VCAM_FEED_ERROR_IN_USE || attempt == TOO_SMALL_ATTEMPTS) break;
        Sleep(retry_ms);
    }
    if (result != VCAM_FEED_OK) {
        const DWORD error = GetLastError();
        if (feed->owner.holder) release_ownership(&feed->owner);
        free(feed);
        SetLastError(error);
        return result;
    }
    /* Before the header names counter 0: an earlier producer's events are reset by then. */
    vcam_feed_signal_open(&feed->signal);
    write_header(feed, width, height, frame_interval);
    *out = feed;
    return VCAM_FEED_OK;
}

int vcam_feed_get_format(const VcamFeed* feed, int32_t* width, int32_t* height, int64_t* frame_interval) {
    if (width) *width = feed ? feed->width : 0;
    if (height) *height = feed ? feed->height : 0;
    if (frame_interval) *frame_interval = feed ? feed->interval : 0;
    return feed ? VCAM_FEED_OK : VCAM_FEED_ERROR_ARGUMENT;
}

size_t vcam_feed_frame_bytes(const VcamFeed* feed) { return feed ? feed->layout.frame_bytes : 0; }

VcamFeedPacer* vcam_feed_pacer_of(struct VcamFeed* feed) {
    if (!feed->pacer) feed->pacer = vcam_feed_pacer_create(feed->interval, VCAM_FEED_TIMER_BEST);
    return feed->pacer;
}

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
    vcam_feed_signal_publish(&feed->signal, word_at(feed->view, VCAM_OFFSET_WRITE_COUNTER), next);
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

void vcam_feed_close(VcamFeed* feed) {
    if (!feed) return;
    vcam_feed_set_state(feed, VCAM_STATE_CLOSED);
    release(feed);
}

void vcam_feed_detach(VcamFeed* feed) {
    if (!feed) return;
    release(feed);
}

void vcam_feed_without_signal(VcamFeed* feed) {
    if (feed) vcam_feed_signal_close(&feed->signal);
}
