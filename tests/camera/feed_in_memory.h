// Test support, pure: a feed in ordinary memory, written as the feeding library writes one
// (sdk/vcam_feed.c: header, slots, publishing order, take-over of a feed another producer left),
// and read as a camera reads one (FeedViewReader behind the FrameSource the frame composer looks
// at). Native tests and fuzzers drive producer hand-overs through it without Windows.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "camera/feed_header.h"
#include "camera/frame_source.h"
#include "sdk/vcam_feed_format.h"
#include "sdk/vcam_feed_layout.h"

namespace VcamTest {

// The mapping's bytes and the producers that write them, one after the other.
class FeedInMemory {
public:
    explicit FeedInMemory(std::size_t bytes) : bytes_(bytes, 0) {}

    std::uint8_t* data() { return bytes_.data(); }
    const std::uint8_t* data() const { return bytes_.data(); }
    std::size_t size() const { return bytes_.size(); }

    template <typename T>
    void Put(std::size_t offset, T value) {
        if (offset + sizeof value <= bytes_.size()) std::memcpy(bytes_.data() + offset, &value, sizeof value);
    }
    template <typename T>
    T Get(std::size_t offset) const {
        T value{};
        if (offset + sizeof value <= bytes_.size()) std::memcpy(&value, bytes_.data() + offset, sizeof value);
        return value;
    }

    // A producer starts on the feed as vcam_feed_create leaves it: the header for its size, state
    // not ready, counter 0. A producer that takes over a feed another one left shows the readers
    // the close first (it then waits two frames for them, which a reader that does not look
    // misses). False when the feed cannot hold that size.
    bool Start(std::int32_t width, std::int32_t height, std::int64_t interval, bool takingOver = false) {
        VcamFeedLayout layout;
        if (vcam_feed_compute_layout(width, height, &layout) != VCAM_FEED_OK || layout.feed_bytes > bytes_.size())
            return false;
        if (takingOver) Put<std::int32_t>(VCAM_OFFSET_STATE, VCAM_STATE_CLOSED);
        layout_ = layout;
        width_ = width;
        height_ = height;
        counter_ = 0;
        Put<std::int32_t>(VCAM_OFFSET_STATE, VCAM_FEED_STATE_NOT_READY);
        Put<std::uint32_t>(VCAM_OFFSET_WRITE_COUNTER, 0);
        for (int i = 0; i < VCAM_SLOT_COUNT; ++i) Put<std::uint32_t>(VCAM_OFFSET_SLOT0 + 4 * i, layout.slot_offsets[i]);
        Put<std::int32_t>(VCAM_OFFSET_WIDTH, width);
        Put<std::int32_t>(VCAM_OFFSET_HEIGHT, height);
        Put<std::int64_t>(VCAM_OFFSET_FRAME_INTERVAL, interval);
        return true;
    }

    // Publishes one NV12 frame of the current producer's size as the library does: into the slot
    // the next counter names, then the counter, then (first frame) the running state.
    void Publish(const std::vector<std::uint8_t>& nv12) {
        const std::uint32_t next = vcam_feed_next_counter(counter_);
        std::uint8_t* slot = bytes_.data() + layout_.slot_offsets[vcam_feed_slot_of(next)];
        std::memcpy(slot + VCAM_SLOT_HEADER_BYTES, nv12.data(), layout_.frame_bytes);
        Put<std::uint32_t>(layout_.slot_offsets[vcam_feed_slot_of(next)], next);
        Put<std::uint32_t>(VCAM_OFFSET_WRITE_COUNTER, next);
        counter_ = next;
        if (Get<std::int32_t>(VCAM_OFFSET_STATE) == VCAM_FEED_STATE_NOT_READY)
            Put<std::int32_t>(VCAM_OFFSET_STATE, VCAM_STATE_RUNNING);
    }

    std::int32_t Width() const { return width_; }
    std::int32_t Height() const { return height_; }
    std::uint32_t FrameBytes() const { return layout_.frame_bytes; }

private:
    std::vector<std::uint8_t> bytes_;
    VcamFeedLayout layout_{};
    std::int32_t width_ = 0;
    std::int32_t height_ = 0;
    std::uint32_t counter_ = 0;
};

// The feed as the composer sees it through the camera's reader, as FeedReader serves it from a
// mapping: a FeedViewReader over the bytes, made anew (the feed opened again) at the first look
// after every Close.
class FeedViewSource final : public FrameSource {
public:
    FeedViewSource(const std::uint8_t* view, std::size_t bytes) : view_(view), bytes_(bytes) {}

    std::int32_t State() override {
        if (!open_) {
            reader_ = FeedViewReader(view_, bytes_);
            open_ = true;
        }
        return reader_.State();
    }
    CameraSettings Settings() override { return open_ ? reader_.ProducerSettings() : CameraSettings{0, 0, 0}; }
    bool ReadNewestFrame(const ScaleSpec& spec, const FrameBuffer& destination) override {
        return open_ && reader_.ReadFrame(spec, destination);
    }
    bool NextReadAtRisk() const override { return open_ && reader_.NextReadAtRisk(); }
    void Close() override { open_ = false; }

private:
    const std::uint8_t* view_;
    std::size_t bytes_;
    bool open_ = false;
    FeedViewReader reader_;
};

}  // namespace VcamTest
