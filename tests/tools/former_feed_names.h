/* The SDK's names of earlier releases, used from C (tests/tools/former_feed_names.c). */
#ifndef VCAM_TESTS_TOOLS_FORMER_FEED_NAMES_H
#define VCAM_TESTS_TOOLS_FORMER_FEED_NAMES_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

const char* former_feed_name(void);
const char* former_owner_name(void);
int former_wide_names_match(void);
/* The byte count of the whole feed for this size as the old field name gives it; 0 if unusable. */
uint32_t former_feed_bytes(int32_t width, int32_t height);

#ifdef __cplusplus
}
#endif

#endif
