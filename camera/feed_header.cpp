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

bool operator==(const FeedProducer& a, const FeedProducer& b) {
    return a.settings == b.settings && std::equal(std::begin(a.slotOffsets), std::end(a.slotOffsets), b.slotOffsets);
}

FeedProducer FeedViewReader::AnnouncedProducer() const {
    FeedProducer producer;
    producer.settings = Settings();
    static constexpr int kSlotOffsetFields[VCAM_SLOT_COUNT] = {VCAM_OFFSET_SLOT0, VCAM_OFFSET_SLOT1,
                                                               VCAM_OFFSET_SLOT2};
    for (int i = 0; i < VCAM_SLOT_COUNT; ++i) producer.slotOffsets[i] = LoadU32(view_ + kSlotOffsetFields[i]);
    return producer;
}

bool FeedViewReader::Usable(const FeedProducer& producer) const {
    if (!IsUsableCameraSettings(producer.settings)) return false;
    const std::size_t frameBytes = ScaleSourceBytes(producer.settings.width, producer.settings.height);
    return std::all_of(std::begin(producer.slotOffsets), std::end(producer.slotOffsets), [&](std::uint32_t offset) {
        return FrameFitsView(uint64_t{offset} + VCAM_SLOT_HEADER_BYTES, frameBytes, viewBytes_);
    });
}

void FeedViewReader::Resolve(const FeedProducer& producer) {
    // Every offset is known to lie inside the view (Usable), so the pointers below stay inside it.
    for (int i = 0; i < VCAM_SLOT_COUNT; ++i) {
        slotHeaders_[i] = view_ + producer.slotOffsets[i];
        slotPixels_[i] = slotHeaders_[i] + VCAM_SLOT_HEADER_BYTES;
    }
    producer_ = producer;
    slotsResolved_ = true;
    // A new producer's frames are counted as a fresh reader counts them.
    lastCounter_ = 0;
    repeatCount_ = 0;
    overtaken_ = false;
}

int32_t FeedViewReader::State() {
    if (viewBytes_ < VCAM_HEADER_BYTES) {
        return kFeedStateUnusable;
    }
    const int32_t state = LoadI32(view_ + VCAM_OFFSET_STATE);
    if (state != VCAM_STATE_RUNNING) {
        return state;
    }
    const FeedProducer announced = AnnouncedProducer();
    if (slotsResolved_ && announced == producer_) {
        return state;  // usable: it was when resolved, and the view does not change
    }
    if (!Usable(announced)) {
        slotsResolved_ = false;
        return kFeedStateUnusable;
    }
    Resolve(announced);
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
    if (LoadI32(view_ + VCAM_OFFSET_STATE) != VCAM_STATE_RUNNING) {
        return nullptr;
    }
    // Read after the counter: a producer that took the feed over since the slots were resolved
    // (or since State) has rewritten its header before it published with that counter.
    if (AnnouncedProducer() != producer_ || sourceWidth != producer_.settings.width ||
        sourceHeight != producer_.settings.height) {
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
    return slotPixels_[counter % VCAM_SLOT_COUNT];
}

bool FeedViewReader::CopiedFrameWhole() const {
    // The copy's reads of the slot must all be done before the counter is read again; an acquire
    // load alone would let them move past it.
    __atomic_thread_fence(__ATOMIC_ACQUIRE);
    const uint32_t counter = LoadU32(view_ + VCAM_OFFSET_WRITE_COUNTER);
    return counter - chosenCounter_ < 2;  // unsigned: a counter that went back counts as far ahead
}

bool FeedViewReader::ReadFrame(const ScaleSpec& spec, const FrameBuffer& destination) {
    // Scale parameters the scaler would write nothing for must not count as a frame written, nor
    // may a frame go where the destination's memory does not hold its rows.
    if (!destination.Holds(spec.mode, spec.targetWidth, spec.targetHeight)) return false;
    return CopyNewestFrame(spec.sourceWidth, spec.sourceHeight,
                           [&](const std::uint8_t* source) { ScaleFrame(spec, destination.planes, source); });
}
