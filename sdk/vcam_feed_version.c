/* The library's version: the project's, given by the build (sdk/CMakeLists.txt). */
#include "sdk/vcam_feed.h"

uint32_t VCAM_FEED_CALL vcam_feed_version(void) {
    return VCAM_FEED_VERSION_NUMBER(VCAM_FEED_VERSION_MAJOR, VCAM_FEED_VERSION_MINOR, VCAM_FEED_VERSION_PATCH);
}
