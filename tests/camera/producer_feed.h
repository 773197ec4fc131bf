// Test support: the producer's side of the feed, over a real named file mapping.
#ifndef VCAM_TESTS_CAMERA_PRODUCER_FEED_H
#define VCAM_TESTS_CAMERA_PRODUCER_FEED_H

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "kernels/frame_scaler.h"
#include "sdk/vcam_feed_format.h"

class ProducerFeed {
public:
    // Creates the feed "ParvolkCloudVirtualCamera" (or another object name) of mappingBytes, state 0,
    // counter 0, with the frame size and interval given and the three slots packed behind the header;
    // with the security given, or the default.
    ProducerFeed(uint32_t mappingBytes, int32_t width, int32_t height, int64_t frameInterval = 333333,
                 const wchar_t* name = VCAM_FEED_NAME, SECURITY_ATTRIBUTES* security = nullptr) {
        mapping_ = CreateFileMappingW(INVALID_HANDLE_VALUE, security, PAGE_READWRITE, 0, mappingBytes, name);
        const DWORD error = GetLastError();
        EXPECT_NE(mapping_, nullptr);
        EXPECT_NE(error, static_cast<DWORD>(ERROR_ALREADY_EXISTS)) << "a feed is left over from elsewhere";
        view_ = mapping_ != nullptr ? static_cast<uint8_t*>(MapViewOfFile(mapping_, FILE_MAP_WRITE, 0, 0, 0))
                                    : nullptr;
        EXPECT_NE(view_, nullptr);
        if (view_ == nullptr) {
            return;
        }
        if (mappingBytes >= VCAM_HEADER_BYTES) {
            SetSize(width, height);
            Put<int64_t>(VCAM_OFFSET_FRAME_INTERVAL, frameInterval);
            const uint32_t slotBytes = VCAM_SLOT_HEADER_BYTES + FrameBytes();
            for (int i = 0; i < VCAM_SLOT_COUNT; ++i) {
                SetSlotOffset(i, VCAM_HEADER_BYTES + i * slotBytes);
            }
        }
    }
    ~ProducerFeed() { Close(); }
    ProducerFeed(const ProducerFeed&) = delete;
    ProducerFeed& operator=(const ProducerFeed&) = delete;

    // The producer lets go of the feed (a reader may keep it alive).
    void Close() {
        if (view_ != nullptr) {
            UnmapViewOfFile(view_);
            view_ = nullptr;
        }
        if (mapping_ != nullptr) {
            CloseHandle(mapping_);
            mapping_ = nullptr;
        }
    }

    bool Valid() const { return view_ != nullptr; }
    uint8_t* Bytes() { return view_; }

    template <typename T>
    void Put(std::size_t offset, T value) { std::memcpy(view_ + offset, &value, sizeof value); }
    template <typename T>
    T Get(std::size_t offset) const {
        T value;
        std::memcpy(&value, view_ + offset, sizeof value);
        return value;
    }

    void SetState(int32_t state) {
        __atomic_store_n(reinterpret_cast<int32_t*>(view_ + VCAM_OFFSET_STATE), state, __ATOMIC_RELEASE);
    }
    void SetCounter(uint32_t counter) {
        __atomic_store_n(reinterpret_cast<uint32_t*>(view_ + VCAM_OFFSET_WRITE_COUNTER), counter, __ATOMIC_RELEASE);
    }
    uint32_t Counter() const { return Get<uint32_t>(VCAM_OFFSET_WRITE_COUNTER); }
    void SetSlotOffset(int slot, uint32_t offset) { Put(VCAM_OFFSET_SLOT0 + 4 * slot, offset); }
    void SetSize(int32_t width, int32_t height) {
        Put(VCAM_OFFSET_WIDTH, width);
        Put(VCAM_OFFSET_HEIGHT, height);
    }
    // Bytes of one frame at the header's size; only meaningful while that size fits the feed.
    uint32_t FrameBytes() const {
        const int64_t pixels = int64_t{Get<int32_t>(VCAM_OFFSET_WIDTH)} * Get<int32_t>(VCAM_OFFSET_HEIGHT);
        return static_cast<uint32_t>(pixels * 3 / 2);
    }
    uint8_t* SlotFrame(int slot) {
        return view_ + Get<uint32_t>(VCAM_OFFSET_SLOT0 + 4 * slot) + VCAM_SLOT_HEADER_BYTES;
    }

    // Fills a slot's frame with a pattern that differs from slot to slot and from seed to seed.
    void FillSlot(int slot, uint8_t seed) {
        uint8_t* frame = SlotFrame(slot);
        for (uint32_t i = 0; i < FrameBytes(); ++i) {
            frame[i] = static_cast<uint8_t>(i * 7 + seed);
        }
    }
    void FillAllSlots() {
        for (int i = 0; i < VCAM_SLOT_COUNT; ++i) {
            FillSlot(i, static_cast<uint8_t>(50 * i + 1));
        }
    }
    std::vector<uint8_t> SlotContents(int slot) {
        return std::vector<uint8_t>(SlotFrame(slot), SlotFrame(slot) + FrameBytes());
    }

    // Publishes a new frame the way producers must: write it into the slot that the next counter
    // names (never the one the current counter names), and only then advance the counter.
    void Publish(uint8_t seed) {
        const uint32_t next = Counter() + 1;
        FillSlot(static_cast<int>(next % VCAM_SLOT_COUNT), seed);
        SetCounter(next);
    }

private:
    HANDLE mapping_ = nullptr;
    uint8_t* view_ = nullptr;
};

// The expected output for a producer frame: the scaler's output for that slot at the output's size
// in the output's layout.
inline std::vector<uint8_t> Scaled(ProducerFeed& producer, int slot, int32_t width, int32_t height, ScaleMode mode) {
    const ScaleSpec spec = ScaleSpec::For(mode)
                               .WithSource({producer.Get<int32_t>(VCAM_OFFSET_WIDTH), producer.Get<int32_t>(VCAM_OFFSET_HEIGHT)})
                               .WithTarget({width, height});
    std::vector<uint8_t> out(ScaleTargetBytes(spec));
    ScaleFrame(spec, out.data(), producer.SlotFrame(slot));
    return out;
}

// A running producer whose three slots all hold the NV12 frame, whichever the counter names.
inline std::unique_ptr<ProducerFeed> ProducerShowing(int32_t width, int32_t height, const std::vector<uint8_t>& frame) {
    auto producer = std::make_unique<ProducerFeed>(
        VCAM_HEADER_BYTES + 3 * (VCAM_SLOT_HEADER_BYTES + uint32_t(width) * uint32_t(height) * 3 / 2), width, height);
    if (!producer->Valid() || frame.size() != producer->FrameBytes()) return nullptr;
    for (int slot = 0; slot < VCAM_SLOT_COUNT; ++slot) std::copy(frame.begin(), frame.end(), producer->SlotFrame(slot));
    producer->SetCounter(1);
    producer->SetState(VCAM_STATE_RUNNING);
    return producer;
}

// An NV12 frame of one colour.
inline std::vector<uint8_t> PlainNv12(int32_t width, int32_t height, uint8_t y, uint8_t u, uint8_t v) {
    std::vector<uint8_t> frame(size_t(width) * size_t(height), y);
    for (size_t i = 0; i < size_t(width) * size_t(height) / 2; i += 2) {
        frame.push_back(u);
        frame.push_back(v);
    }
    return frame;
}

// An NV12 frame with detail everywhere, and no two columns or rows alike.
inline std::vector<uint8_t> DetailedNv12(int32_t width, int32_t height) {
    std::vector<uint8_t> frame(ScaleSourceBytes(width, height));
    for (size_t i = 0; i < frame.size(); ++i) frame[i] = uint8_t((i * 7) ^ (i / size_t(width) * 13));
    return frame;
}

#endif
