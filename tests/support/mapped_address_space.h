// The address space that this process's views of file mappings take, for tests that check what a
// camera maps of a producer's feed.
#pragma once

#include <windows.h>

#include <cstdint>

namespace VcamTest {

inline std::uint64_t MappedAddressSpace() {
    SYSTEM_INFO system;
    GetSystemInfo(&system);
    std::uint64_t mapped = 0;
    const auto* at = static_cast<const std::uint8_t*>(system.lpMinimumApplicationAddress);
    MEMORY_BASIC_INFORMATION region;
    while (at < system.lpMaximumApplicationAddress && VirtualQuery(at, &region, sizeof region) == sizeof region) {
        if (region.State != MEM_FREE && region.Type == MEM_MAPPED) mapped += region.RegionSize;
        at = static_cast<const std::uint8_t*>(region.BaseAddress) + region.RegionSize;
    }
    return mapped;
}

}  // namespace VcamTest
