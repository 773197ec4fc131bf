// Whether the producer's shared block exists at this moment (any process holding it keeps it).
#pragma once

#include <windows.h>

#include "sdk/vcam_frame_layout.h"

namespace VcamTest {

inline bool FrameBlockExists() {
    const HANDLE block = OpenFileMappingW(FILE_MAP_READ, FALSE, VCAM_FRAME_BLOCK_NAME);
    if (block == nullptr) return false;
    CloseHandle(block);
    return true;
}

}  // namespace VcamTest
