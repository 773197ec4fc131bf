// A block of memory fenced by inaccessible pages, for bounded random-input tests of Windows code
// that AddressSanitizer cannot reach: a block placed against the fence after it faults on the first
// byte read past its end, one placed against the fence before it on the first byte before its start.
#ifndef VCAM_TESTS_ROBUSTNESS_GUARDED_BLOCK_H
#define VCAM_TESTS_ROBUSTNESS_GUARDED_BLOCK_H

#include <windows.h>

#include <cstddef>
#include <cstdint>

class GuardedBlock {
public:
    // Room for blocks of up to one page.
    GuardedBlock() {
        SYSTEM_INFO info;
        GetSystemInfo(&info);
        page_ = info.dwPageSize;
        base_ = static_cast<std::uint8_t*>(VirtualAlloc(nullptr, 3 * page_, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
        if (base_ != nullptr) {
            DWORD old;
            VirtualProtect(base_, page_, PAGE_NOACCESS, &old);
            VirtualProtect(base_ + 2 * page_, page_, PAGE_NOACCESS, &old);
        }
    }
    ~GuardedBlock() {
        if (base_ != nullptr) VirtualFree(base_, 0, MEM_RELEASE);
    }
    GuardedBlock(const GuardedBlock&) = delete;
    GuardedBlock& operator=(const GuardedBlock&) = delete;

    bool Valid() const { return base_ != nullptr; }
    std::size_t PageBytes() const { return page_; }

    // A block of `bytes` (at most one page) ending right at the fence after it, or starting right at
    // the fence before it.
    std::uint8_t* Place(std::size_t bytes, bool againstEnd) const {
        std::uint8_t* usable = base_ + page_;
        return againstEnd ? usable + page_ - bytes : usable;
    }

private:
    std::size_t page_ = 0;
    std::uint8_t* base_ = nullptr;
};

#endif
