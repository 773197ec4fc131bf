// Loops that must leave nothing behind: their cycle count (VCAM_STRESS_CYCLES or the test's own),
// and the check that the handles and private bytes after the last cycle stay within a small bound
// of their figures after the warm-up cycles.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "tests/support/process_figures.h"

namespace VcamTest {

// VCAM_STRESS_CYCLES when it is set, else the fallback.
inline unsigned StressCycles(unsigned fallback) {
    const char* text = std::getenv("VCAM_STRESS_CYCLES");
    return text != nullptr ? static_cast<unsigned>(std::strtoul(text, nullptr, 10)) : fallback;
}

// Cycles before the figures are taken the first time (caches, pools and the first load settle).
constexpr unsigned kWarmUpCycles = 10;
// Growth allowed between the figures after the warm-up cycles and after the last cycle.
constexpr DWORD kHandleGrowth = 8;
constexpr SIZE_T kPrivateByteGrowth = 8u << 20;

inline void ExpectNoGrowth(const ProcessFigures& warm, const ProcessFigures& end, unsigned cycles) {
    std::printf("after %u cycles: handles %lu -> %lu, private bytes %lu -> %lu\n", cycles,
                static_cast<unsigned long>(warm.handles), static_cast<unsigned long>(end.handles),
                static_cast<unsigned long>(warm.privateBytes), static_cast<unsigned long>(end.privateBytes));
    ASSERT_GT(warm.handles, 0u);
    ASSERT_GT(warm.privateBytes, 0u);
    EXPECT_LE(end.handles, warm.handles + kHandleGrowth);
    EXPECT_LE(end.privateBytes, warm.privateBytes + kPrivateByteGrowth);
}

}  // namespace VcamTest
