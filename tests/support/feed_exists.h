// Whether the producer's feed exists at this moment (any process holding it keeps it).
#pragma once

#include <windows.h>

#include "sdk/vcam_feed_format.h"

namespace VcamTest {

inline bool FeedExists() {
    const HANDLE mapping = OpenFileMappingW(FILE_MAP_READ, FALSE, VCAM_FEED_NAME);
    if (mapping == nullptr) return false;
    CloseHandle(mapping);
    return true;
}

}  // namespace VcamTest
