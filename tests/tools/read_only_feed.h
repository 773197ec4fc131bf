// Test helper: the feed as a camera sees it, opened read-only by name.
#ifndef VCAM_TESTS_TOOLS_READ_ONLY_FEED_H
#define VCAM_TESTS_TOOLS_READ_ONLY_FEED_H

#include <windows.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "sdk/vcam_feed_layout.h"
#include "sdk/vcam_feed_format.h"

// Owns one mapping handle and one view of the feed. Open or OpenWithin must have succeeded before
// any reader of feed contents is called, because those go through view_ without checking it.
// Pointers from Pixels end with Close, while the vector from Frame is a copy that outlives it.
class ReadOnlyFeed {
public:
    ReadOnlyFeed() = default;
    ~ReadOnlyFeed() { Close(); }
    // A copy would unmap the same view and close the same handle a second time.
    ReadOnlyFeed(const ReadOnlyFeed&) = delete;
    ReadOnlyFeed& operator=(const ReadOnlyFeed&) = delete;

    bool Open() {
        // Releases an earlier view first, so the object can be opened again without leaking it.
        Close();
        mapping_ = OpenFileMappingW(FILE_MAP_READ, FALSE, VCAM_FEED_NAME);
        if (!mapping_) return false;
        view_ = static_cast<const std::uint8_t*>(MapViewOfFile(mapping_, FILE_MAP_READ, 0, 0, 0));
        // The mapping call does not report a length, so it is asked of the view. RegionSize is in
        // whole pages: with 4 KB pages, a feed of 5000 bytes gives 8192.
        MEMORY_BASIC_INFORMATION region{};
        if (!view_ || !VirtualQuery(view_, &region, sizeof region)) {
            Close();
            return false;
        }
        size_ = region.RegionSize;
        return true;
    }

    // Opens the feed once it exists, polling for up to `ms` milliseconds.
    bool OpenWithin(DWORD ms) {
        // The bound is inclusive, so 0 still tries once and 20 tries three times. Only the nominal
        // sleeps are counted, so the real wait can be longer.
        for (DWORD waited = 0; waited <= ms; waited += 10) {
            if (Open()) return true;
            Sleep(10);
        }
        return false;
    }

    // Waits for the state word to read `state`, for up to `ms` milliseconds.
    bool StateWithin(std::int32_t state, DWORD ms) const {
        for (DWORD waited = 0; waited <= ms; waited += 5) {
            if (State() == state) return true;
            Sleep(5);
        }
        return false;
    }

    void Close() {
        if (view_) UnmapViewOfFile(view_);
        if (mapping_) CloseHandle(mapping_);
        view_ = nullptr;
        mapping_ = nullptr;
        size_ = 0;
    }

    bool open() const { return view_ != nullptr; }
    std::size_t size() const { return size_; }

    std::uint32_t Counter() const { return Volatile32(VCAM_OFFSET_WRITE_COUNTER); }
    std::int32_t State() const { return static_cast<std::int32_t>(Volatile32(VCAM_OFFSET_STATE)); }
    std::int32_t Width() const { return static_cast<std::int32_t>(Plain32(VCAM_OFFSET_WIDTH)); }
    std::int32_t Height() const { return static_cast<std::int32_t>(Plain32(VCAM_OFFSET_HEIGHT)); }
    std::int64_t Interval() const {
        std::int64_t v;
        std::memcpy(&v, view_ + VCAM_OFFSET_FRAME_INTERVAL, sizeof v);
        return v;
    }
    // The slot offsets are consecutive 32-bit words: slot 2 is read 8 bytes after slot 0.
    std::uint32_t SlotOffset(int i) const { return Plain32(VCAM_OFFSET_SLOT0 + 4 * i); }
    std::uint32_t Plain32(unsigned offset) const {
        std::uint32_t v;
        std::memcpy(&v, view_ + offset, sizeof v);
        return v;
    }
    // For words the producer changes while they are polled. Volatile forces a fresh load on each
    // call, and the barriers keep it in order with the plain reads around it.
    std::uint32_t Volatile32(unsigned offset) const {
        MemoryBarrier();
        const std::uint32_t v = *reinterpret_cast<const volatile std::uint32_t*>(view_ + offset);
        MemoryBarrier();
        return v;
    }
    const std::uint8_t* Pixels(int slot) const {
        return view_ + SlotOffset(slot) + VCAM_SLOT_HEADER_BYTES;
    }
    // The write counter recorded in a slot's header by the producer.
    std::uint32_t SlotCounter(int slot) const {
        return Plain32(SlotOffset(slot) + VCAM_FEED_SLOT_OFFSET_COUNTER);
    }
    std::vector<std::uint8_t> Frame(int slot) const {
        // NV12 takes one and a half bytes per pixel: 1280x720 gives 1382400. The cast comes first
        // so that the whole product is computed as size_t.
        const std::size_t bytes = static_cast<std::size_t>(Width()) * Height() * 3 / 2;
        return std::vector<std::uint8_t>(Pixels(slot), Pixels(slot) + bytes);
    }

private:
    HANDLE mapping_ = nullptr;
    const std::uint8_t* view_ = nullptr;
    std::size_t size_ = 0;
};

#endif
