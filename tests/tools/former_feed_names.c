/* A producer written against an earlier release of the SDK, with the names it had then (each
 * line that uses one is marked "old feed name"): it must still compile, in C, and mean the same. */
#include "tests/tools/former_feed_names.h"

#include <wchar.h>

#include "sdk/vcam_feed_layout.h"
#include "sdk/vcam_frame_layout.h" /* old feed name */

const char* former_feed_name(void) { return VCAM_FRAME_BLOCK_NAME_A; } /* old feed name */

const char* former_owner_name(void) { return VCAM_FRAME_BLOCK_OWNER_NAME_A; } /* old feed name */

int former_wide_names_match(void) {
    return wcscmp(VCAM_FRAME_BLOCK_NAME, VCAM_FEED_NAME) == 0 &&             /* old feed name */
           wcscmp(VCAM_FRAME_BLOCK_OWNER_NAME, VCAM_FEED_OWNER_NAME) == 0;   /* old feed name */
}

uint32_t former_feed_bytes(int32_t width, int32_t height) {
    VcamFeedLayout layout;
    if (vcam_feed_compute_layout(width, height, &layout) != VCAM_FEED_OK) return 0;
    return layout.block_bytes; /* old feed name */
}
