#include "camera/feed_header.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <limits>

#include "kernels/frame_scaler.h"

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the feed is little-endian");

namespace {

// The producer rewrites the header while the camera reads it, so every field is loaded exactly once
// into a local, atomically where its alignment allows (a mapped view always is aligned), and the
// counter and the state are loaded with acquire order so that the frame is read after them.
uint32_t LoadU32(const uint8_t* field) {
    if (reinterpret_cast<uintptr_t>(field) % alignof(uint32_t) == 0) {
        return __atomic_load_n(reinterpret_cast<const uint32_t*>(field), __ATOMIC_ACQUIRE);
    }
    uint32_t value;
    std::memcpy(&value, field, sizeof value);
    return value;
}

int32_t LoadI32(const uint8_t* field) { return static_cast<int32_t>(LoadU32(field)); }

// Two 32-bit halves, low first: a torn value is possible while the producer rewrites it, and is
// then checked like any other.
int64_t LoadI64(const uint8_t* field) {
    const uint64_t low = LoadU32(field);
    const uint64_t high = LoadU32(field + 4);
    return static_cast<int64_t>(low | (high << 32));
}

}  // namespace

std::size_t FeedSpanBytes(const uint8_t* view, std::size_t viewBytes) {
    if (view == nullptr || viewBytes < VCAM_HEADER_BYTES) {
        return 0;
    }
    const CameraSettings settings = FeedViewReader(view, viewBytes).Settings();
    if (!IsUsableCameraSettings(settings)) {
        return VCAM_HEADER_BYTES;
    }
    const uint64_t frameBytes = ScaleSourceBytes(settings.width, settings.height);
    uint64_t end = VCAM_HEADER_BYTES;
    for (const int field : {VCAM_OFFSET_SLOT0, VCAM_OFFSET_SLOT1, VCAM_OFFSET_SLOT2}) {
        end = std::max(end, uint64_t{LoadU32(view + field)} + VCAM_SLOT_HEADER_BYTES + frameBytes);
    }
    return static_cast<std::size_t>(end <= kMaxFeedBytes ? end : uint64_t{VCAM_HEADER_BYTES});
}

bool FrameFitsView(uint64_t pixelsOffset, std::size_t frameBytes, std::size_t viewBytes) {
    return frameBytes > 0 && pixelsOffset <= viewBytes && frameBytes <= viewBytes - pixelsOffset;
}

FeedViewReader::FeedViewReader(const uint8_t* view, std::size_t viewBytes)
    : view_(view), viewBytes_(view != nullptr ? viewBytes : 0) {}

bool FeedViewReader::HeaderUsable(const uint64_t (&pixelsOffsets)[VCAM_SLOT_COUNT]) const {
    const CameraSettings settings = Settings();
    if (!IsUsableCameraSettings(settings)) {
        return false;
    }
    const std::size_t frameBytes = ScaleSourceBytes(settings.width, settings.height);
    return std::all_of(std::begin(pixelsOffsets), std::end(pixelsOffsets),
                       [&](uint64_t offset) { return FrameFitsView(offset, frameBytes, viewBytes_); });
}

int32_t FeedViewReader::State() {
    if (viewBytes_ < VCAM_HEADER_BYTES) {
        return kFeedStateUnusable;
    }
    const int32_t state = LoadI32(view_ + VCAM_OFFSET_STATE);
    if (state != VCAM_STATE_RUNNING) {
        return state;
    }
    uint64_t pixelsOffsets[VCAM_SLOT_COUNT];
    if (slotsResolved_) {
        for (int i = 0; i < VCAM_SLOT_COUNT; ++i) {
            pixelsOffsets[i] = static_cast<uint64_t>(slotPixels_[i] - view_);
        }
        return HeaderUsable(pixelsOffsets) ? state : kFeedStateUnusable;
    }
    static constexpr int kSlotOffsetFields[VCAM_SLOT_COUNT] = {VCAM_OFFSET_SLOT0, VCAM_OFFSET_SLOT1,
                                                               VCAM_OFFSET_SLOT2};
    for (int i = 0; i < VCAM_SLOT_COUNT; ++i) {
        pixelsOffsets[i] = uint64_t{LoadU32(view_ + kSlotOffsetFields[i])} + VCAM_SLOT_HEADER_BYTES;
    }
    if (!HeaderUsable(pixelsOffsets)) {
        return kFeedStateUnusable;
    }
    // Every offset is now known to lie inside the view, so the pointers below stay inside it.
    for (int i = 0; i < VCAM_SLOT_COUNT; ++i) {
        slotPixels_[i] = view_ + pixelsOffsets[i];
        slotHeaders_[i] = slotPixels_[i] - VCAM_SLOT_HEADER_BYTES;
    }
    slotsResolved_ = true;
    return state;
}

CameraSettings FeedViewReader::Settings() const {
    if (viewBytes_ < VCAM_HEADER_BYTES) {
        return CameraSettings{0, 0, 0};
    }
    return CameraSettings{LoadI32(view_ + VCAM_OFFSET_WIDTH), LoadI32(view_ + VCAM_OFFSET_HEIGHT),
                          LoadI64(view_ + VCAM_OFFSET_FRAME_INTERVAL)};
}

bool FeedViewReader::PublishCounter(uint32_t& counter) const {
    if (view_ == nullptr || viewBytes_ < VCAM_HEADER_BYTES) {
        return false;
    }
    counter = LoadU32(view_ + VCAM_OFFSET_WRITE_COUNTER);
    return LoadI32(view_ + VCAM_OFFSET_STATE) == VCAM_STATE_RUNNING;
}

const uint8_t* FeedViewReader::NewestFrame(int32_t sourceWidth, int32_t sourceHeight) {
    if (!slotsResolved_) {
        return nullptr;
    }
    // The counter first, then the state word: a frame published after this counter is not taken.
    const uint32_t counter = LoadU32(view_ + VCAM_OFFSET_WRITE_COUNTER);
    if (LoadI32(view_ + VCAM_OFFSET_STATE) == VCAM_STATE_CLOSED) {
        return nullptr;
    }
    // The producer may have changed its size since the slots were resolved.
    const int32_t width = LoadI32(view_ + VCAM_OFFSET_WIDTH);
    const int32_t height = LoadI32(view_ + VCAM_OFFSET_HEIGHT);
    const std::size_t sourceBytes = ScaleSourceBytes(sourceWidth, sourceHeight);
    if (!IsUsableFrameSize(width, height) || sourceBytes == 0) {
        return nullptr;
    }
    const uint32_t slot = counter % VCAM_SLOT_COUNT;
    const uint64_t pixelsOffset = static_cast<uint64_t>(slotPixels_[slot] - view_);
    if (!FrameFitsView(pixelsOffset, std::max(ScaleSourceBytes(width, height), sourceBytes), viewBytes_)) {
        return nullptr;
    }

    if (counter == lastCounter_) {
        if (repeatCount_ < std::numeric_limits<int32_t>::max()) {
            ++repeatCount_;
        }
        if (repeatCount_ == kStaleReadCount) {
            return nullptr;
        }
    } else {
        repeatCount_ = 0;
        lastCounter_ = counter;
    }
    chosenCounter_ = counter;
    return slotPixels_[slot];
}

bool FeedViewReader::CopiedFrameWhole() const {
    // The copy's reads of the slot must all be done before the counter is read again; an acquire
    // load alone would let them move past it.
    __atomic_thread_fence(__ATOMIC_ACQUIRE);
    const uint32_t counter = LoadU32(view_ + VCAM_OFFSET_WRITE_COUNTER);
    return counter - chosenCounter_ < 2;  // unsigned: a counter that went back counts as far ahead
}
