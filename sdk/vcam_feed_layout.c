/*
 * Pure arithmetic on the arguments, with no shared state: it checks a format, places the slots in
 * the feed and steps the write counter. The format check and the layout share one side test, so
 * they accept the same sizes. The counter step relies on the counter-to-slot mapping, so both must
 * change together.
 */
#include "sdk/vcam_feed_layout.h"

#include "sdk/vcam_feed_format.h"

static int side_is_valid(int32_t side) {
    /* Even sides let NV12's chroma be halved both ways; the lower bound also rejects zero and
       negative values. */
    return side >= 2 && side <= VCAM_FEED_MAX_SIDE && side % 2 == 0;
}

int vcam_feed_check_format(int32_t width, int32_t height, int64_t frame_interval) {
    /* Size is tested first, so a format wrong in both respects reports the size error. */
    if (!side_is_valid(width) || !side_is_valid(height)) return VCAM_FEED_ERROR_SIZE;
    if (frame_interval < VCAM_MIN_FRAME_INTERVAL || frame_interval > VCAM_MAX_FRAME_INTERVAL)
        return VCAM_FEED_ERROR_INTERVAL;
    return VCAM_FEED_OK;
}

int vcam_feed_compute_layout(int32_t width, int32_t height, VcamFeedLayout* layout) {
    if (!layout) return VCAM_FEED_ERROR_ARGUMENT;
    /* Must precede the multiplication, whose range and exact halving depend on it; on failure
       layout stays untouched. */
    if (!side_is_valid(width) || !side_is_valid(height)) return VCAM_FEED_ERROR_SIZE;
    /* 16384 * 16384 * 3 / 2 is 402653184: three slots and the header stay well inside 32 bits. */
    const uint32_t frame = (uint32_t)width * (uint32_t)height / 2u * 3u;
    /* For 1280 x 720, frame is 1382400 and slot 1382432, giving offsets 48, 1382480 and 2764912
       and a feed of 4147344 bytes. */
    const uint32_t slot = VCAM_SLOT_HEADER_BYTES + frame;
    layout->frame_bytes = frame;
    for (uint32_t i = 0; i < VCAM_SLOT_COUNT; ++i)
        layout->slot_offsets[i] = VCAM_HEADER_BYTES + i * slot;
    layout->feed_bytes = VCAM_HEADER_BYTES + VCAM_SLOT_COUNT * slot;
    return VCAM_FEED_OK;
}

uint32_t vcam_feed_slot_of(uint32_t counter) { return counter % VCAM_SLOT_COUNT; }

uint32_t vcam_feed_next_counter(uint32_t counter) {
    uint32_t next = counter + 1u;
    /* True only at the wrap, as 2^32 is no multiple of 3: 0xFFFFFFFF steps to 0, also slot 0, so 1
       is returned. */
    if (vcam_feed_slot_of(next) == vcam_feed_slot_of(counter)) next += 1u;
    return next;
}

const char* vcam_feed_result_text(int result) {
    switch (result) {
    case VCAM_FEED_OK: return "success";
    case VCAM_FEED_ERROR_ARGUMENT: return "invalid argument";
    case VCAM_FEED_ERROR_SIZE: return "width and height must be even and between 2 and 16384";
    case VCAM_FEED_ERROR_INTERVAL: return "the frame interval must be 10000 (1000 fps) to 100000000 (10 s)";
    case VCAM_FEED_ERROR_BUSY: return "another producer owns the feed";
    case VCAM_FEED_ERROR_IN_USE:
        return "a smaller feed from an earlier producer is still held open by a reader";
    case VCAM_FEED_ERROR_SYSTEM: return "the system could not create or map the feed";
    case VCAM_FEED_ERROR_MEMORY: return "out of memory";
    case VCAM_FEED_ERROR_FRAME_BYTES: return "the frame does not have width * height * 3 / 2 bytes";
    case VCAM_FEED_ERROR_NAME_TAKEN:
        return "another process holds the feed's name: an object of that name exists that is no feed of this "
               "user's, so no frame is written into it";
    default: return "unknown error";
    }
}
