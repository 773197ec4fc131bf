// Fuzzes the frame composer over the camera's own feed reader while the feed changes at random
// between frames, as producer hand-overs and hostile producers change it: producers publish, end
// without closing and are followed by others of any size and rate that take the feed over (as the
// feeding library does: tests/camera/feed_in_memory.h), state words change, and any header field
// (size, slot offsets, counter, interval) is rewritten. The output's layout and size change too, and
// some frames have no sample or one too small.
//
// Every delivered frame is checked against what the feed held as the frame was made: a producer
// frame is exactly the frame the header named then (slot counter mod 3, at the size and offsets
// the header announced), scaled into the output; the last frame again is exactly the last producer
// frame delivered, in the same output format, with the header still announcing that producer; the
// placeholder and grey are exactly themselves; a frame not delivered leaves its sample untouched.
// So no frame read at another producer's geometry, no mix of slots and no frame of a producer that
// has gone can pass. The feed and the samples are exactly sized heap blocks, so AddressSanitizer
// reports any byte read or written outside them.
#include <random>
#include <vector>

#include "camera/frame_composer.h"
#include "fuzz/fuzz_support.h"
#include "tests/camera/feed_in_memory.h"

namespace {

using VcamTest::FeedInMemory;
using VcamTest::FeedViewSource;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint8_t kUnwritten = 0xA5;

// What the header announces, read the plain way.
struct Announced {
    std::int32_t state = 0;
    std::uint32_t counter = 0;
    std::uint32_t slotOffsets[VCAM_SLOT_COUNT] = {};
    CameraSettings settings{0, 0, 0};

    bool SameProducer(const Announced& other) const {
        return settings == other.settings && std::memcmp(slotOffsets, other.slotOffsets, sizeof slotOffsets) == 0;
    }
};

Announced AnnouncedBy(const FeedInMemory& feed) {
    Announced a;
    a.state = feed.Get<std::int32_t>(VCAM_OFFSET_STATE);
    a.counter = feed.Get<std::uint32_t>(VCAM_OFFSET_WRITE_COUNTER);
    for (int i = 0; i < VCAM_SLOT_COUNT; ++i) a.slotOffsets[i] = feed.Get<std::uint32_t>(VCAM_OFFSET_SLOT0 + 4 * i);
    a.settings = CameraSettings{feed.Get<std::int32_t>(VCAM_OFFSET_WIDTH), feed.Get<std::int32_t>(VCAM_OFFSET_HEIGHT),
                                feed.Get<std::int64_t>(VCAM_OFFSET_FRAME_INTERVAL)};
    return a;
}

// The frame the header names, when it names one a camera may show: the producer runs, its
// settings are usable and its three frames lie inside the feed.
const std::uint8_t* NamedFrame(const FeedInMemory& feed, const Announced& a) {
    if (feed.size() < VCAM_HEADER_BYTES || a.state != VCAM_STATE_RUNNING || !IsUsableCameraSettings(a.settings))
        return nullptr;
    const std::uint64_t frameBytes = std::uint64_t(a.settings.width) * std::uint64_t(a.settings.height) * 3 / 2;
    for (const std::uint32_t offset : a.slotOffsets)
        if (std::uint64_t{offset} + VCAM_SLOT_HEADER_BYTES + frameBytes > feed.size()) return nullptr;
    return feed.data() + a.slotOffsets[a.counter % VCAM_SLOT_COUNT] + VCAM_SLOT_HEADER_BYTES;
}

Bytes Scaled(const std::uint8_t* nv12, ScaleSize from, const FrameFormat& to) {
    const ScaleSpec spec = ScaleSpec::For(ScaleModeOf(to.layout)).WithSource(from).WithTarget({to.width, to.height});
    Bytes out(ScaleTargetBytes(spec));
    if (!out.empty()) ScaleFrame(spec, out.data(), nv12);
    return out;
}

// The grey frame: mid grey in every row, a packed bitmap's rows padded with zeros to a multiple of
// 4 bytes as every other frame of the camera is.
Bytes Grey(const FrameFormat& format) {
    Bytes grey(FrameBytes(format), 127);
    const ScaleMode mode = ScaleModeOf(format.layout);
    if (grey.empty() || (mode != ScaleMode::Rgb24 && mode != ScaleMode::Rgb32)) return grey;
    const std::size_t row = ScaleTargetBytes(mode, format.width, 1);
    const std::size_t pixels = std::size_t(format.width) * (mode == ScaleMode::Rgb24 ? 3 : 4);
    for (std::size_t at = 0; at < grey.size(); at += row) std::fill(grey.begin() + at + pixels, grey.begin() + at + row, 0);
    return grey;
}

FrameFormat PickFormat(FuzzedDataProvider& input) {
    static constexpr FrameLayout kLayouts[] = {FrameLayout::Nv12,  FrameLayout::I420,  FrameLayout::Yuy2,
                                               FrameLayout::Rgb24, FrameLayout::Rgb32, FrameLayout::Other};
    const FrameLayout layout = kLayouts[input.ConsumeIntegralInRange<std::size_t>(0, std::size(kLayouts) - 1)];
    return FrameFormat{layout, input.ConsumeIntegralInRange<std::int32_t>(1, 24),
                       input.ConsumeIntegralInRange<std::int32_t>(1, 24), 333333};
}

std::int64_t PickInterval(FuzzedDataProvider& input) {
    switch (input.ConsumeIntegralInRange<int>(0, 3)) {
        case 0: return 333333;
        case 1: return input.ConsumeIntegralInRange<std::int64_t>(VCAM_MIN_FRAME_INTERVAL, VCAM_MAX_FRAME_INTERVAL);
        case 2: return input.ConsumeBool() ? VCAM_MIN_FRAME_INTERVAL - 1 : VCAM_MAX_FRAME_INTERVAL + 1;
        default: return input.ConsumeIntegral<std::int64_t>();
    }
}

class Run {
public:
    Run(FuzzedDataProvider& input, std::size_t feedBytes)
        : input_(input),
          feed_(feedBytes),
          source_(feed_.data(), feed_.size()),
          random_(input.ConsumeIntegral<std::uint32_t>()),
          composer_(source_, input.ConsumeBool()) {
        for (std::size_t i = 0; i < feed_.size(); ++i) feed_.data()[i] = std::uint8_t(random_());
        if (input_.ConsumeBool()) {
            placeholderSize_ = ScaleSize{2 * input_.ConsumeIntegralInRange<std::int32_t>(1, 8),
                                         2 * input_.ConsumeIntegralInRange<std::int32_t>(1, 8)};
            placeholder_ = RandomBytes(ScaleSourceBytes(placeholderSize_.width, placeholderSize_.height));
        }
        output_ = PickFormat(input_);
        composer_.Prepare(output_, PlaceholderView{placeholder_.empty() ? nullptr : placeholder_.data(),
                                                   placeholderSize_.width, placeholderSize_.height});
    }

    void Step() {
        switch (input_.ConsumeIntegralInRange<int>(0, 9)) {
            case 0:
            case 1:
            case 2: Publish(); break;
            case 3: HandOver(); break;
            case 4: feed_.Put<std::int32_t>(VCAM_OFFSET_STATE, PickState()); break;
            case 5: RewriteField(); break;
            case 6: output_ = PickFormat(input_); break;
            default: Compose(); break;
        }
    }

private:
    Bytes RandomBytes(std::size_t count) {
        Bytes bytes(count);
        for (std::uint8_t& b : bytes) b = std::uint8_t(random_());
        return bytes;
    }

    void Publish() {
        if (producing_) feed_.Publish(RandomBytes(feed_.FrameBytes()));
    }

    // A new producer starts on the feed, taking it over from the last or making it anew.
    void HandOver() {
        const std::int32_t width = 2 * input_.ConsumeIntegralInRange<std::int32_t>(1, 16);
        const std::int32_t height = 2 * input_.ConsumeIntegralInRange<std::int32_t>(1, 16);
        if (feed_.Start(width, height, PickInterval(input_), input_.ConsumeBool())) producing_ = true;
    }

    std::int32_t PickState() {
        switch (input_.ConsumeIntegralInRange<int>(0, 3)) {
            case 0: return VCAM_STATE_RUNNING;
            case 1: return VCAM_STATE_CLOSED;
            case 2: return VCAM_FEED_STATE_NOT_READY;
            default: return input_.ConsumeIntegral<std::int32_t>();
        }
    }

    // A hostile producer's write of one header field; the library's producer then writes on from
    // its own idea of the layout.
    void RewriteField() {
        static constexpr int kFields[] = {VCAM_OFFSET_WRITE_COUNTER, VCAM_OFFSET_SLOT0, VCAM_OFFSET_SLOT1,
                                          VCAM_OFFSET_SLOT2,         VCAM_OFFSET_WIDTH, VCAM_OFFSET_HEIGHT,
                                          VCAM_OFFSET_FRAME_INTERVAL, VCAM_OFFSET_FRAME_INTERVAL + 4};
        const int field = kFields[input_.ConsumeIntegralInRange<std::size_t>(0, std::size(kFields) - 1)];
        std::uint32_t value;
        switch (input_.ConsumeIntegralInRange<int>(0, 2)) {
            case 0: value = input_.ConsumeIntegralInRange<std::uint32_t>(0, std::uint32_t(feed_.size())); break;
            case 1: value = 2 * input_.ConsumeIntegralInRange<std::uint32_t>(1, 16); break;
            default: value = input_.ConsumeIntegral<std::uint32_t>(); break;
        }
        feed_.Put<std::uint32_t>(field, value);
    }

    void Compose() {
        const Announced announced = AnnouncedBy(feed_);
        const std::uint8_t* named = NamedFrame(feed_, announced);
        const std::size_t frameBytes = FrameBytes(output_);
        std::size_t capacity = frameBytes;
        bool buffer = true;
        switch (input_.ConsumeIntegralInRange<int>(0, 7)) {
            case 0: buffer = false; break;
            case 1: capacity = frameBytes == 0 ? 0 : frameBytes - 1; break;
            case 2: capacity = frameBytes + 7; break;
            default: break;
        }
        ExactBuffer sample(capacity);
        std::memset(sample.data(), kUnwritten, capacity);
        const FrameFormat shownIn = output_;
        const ComposedFrame composed =
            composer_.Compose(output_, buffer ? FrameBuffer::Packed(output_, sample.data(), capacity) : FrameBuffer{});
        const Bytes written(sample.data(), sample.data() + std::min(capacity, frameBytes));

        switch (composed.delivered) {
            case Delivered::ProducerFrame: {
                FUZZ_CHECK(named != nullptr, "a producer frame while the header names none a camera may show");
                const ScaleSize size{announced.settings.width, announced.settings.height};
                FUZZ_CHECK(written == Scaled(named, size, shownIn), "not the frame the header names, read at its size");
                last_ = written;
                lastIn_ = shownIn;
                lastOf_ = announced;
                haveLast_ = true;
                break;
            }
            case Delivered::LastFrame:
                FUZZ_CHECK(named != nullptr, "the last frame again while no producer runs");
                FUZZ_CHECK(haveLast_ && lastIn_ == shownIn && written == last_, "not the last producer frame delivered");
                FUZZ_CHECK(lastOf_.SameProducer(announced), "the last frame of a producer that has gone");
                break;
            case Delivered::Placeholder:
                FUZZ_CHECK(!placeholder_.empty(), "a placeholder without one");
                FUZZ_CHECK(written == Scaled(placeholder_.data(), placeholderSize_, shownIn), "not the placeholder");
                break;
            case Delivered::Grey:
                FUZZ_CHECK(written == Grey(shownIn), "grey is not mid grey");
                break;
            case Delivered::Nothing:
                FUZZ_CHECK(!buffer || capacity < frameBytes || frameBytes == 0, "no frame although it fits the sample");
                break;
        }
        if (composed.delivered != Delivered::Nothing) {
            FUZZ_CHECK(buffer && capacity >= frameBytes && frameBytes != 0, "a frame written into no room");
        }
        for (std::size_t i = std::min(capacity, frameBytes); i < capacity; ++i)
            FUZZ_CHECK_EQ(sample.data()[i], kUnwritten, "written past the frame");
        if (composed.delivered == Delivered::Nothing) {
            for (std::size_t i = 0; i < capacity; ++i) FUZZ_CHECK_EQ(sample.data()[i], kUnwritten, "a frame not delivered was written");
        }
        if (composed.wantsFormat) {
            FUZZ_CHECK(named != nullptr, "asked to follow a producer that does not run");
            FUZZ_CHECK(composed.wanted == (FrameFormat{shownIn.layout, announced.settings.width, announced.settings.height,
                                                       announced.settings.frameInterval}),
                       "asked to follow another format than the producer's");
            if (input_.ConsumeBool()) output_ = composed.wanted;  // an output that follows
        }
    }

    FuzzedDataProvider& input_;
    FeedInMemory feed_;
    FeedViewSource source_;
    std::minstd_rand random_;
    FrameComposer composer_;
    Bytes placeholder_;
    ScaleSize placeholderSize_{0, 0};
    FrameFormat output_;
    bool producing_ = false;  // a producer has started, and publishes on its own layout
    Bytes last_;
    FrameFormat lastIn_;
    Announced lastOf_;
    bool haveLast_ = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    // Room for three slots of up to 32 x 32, or less: a feed an earlier producer made small.
    const std::size_t feedBytes = input.ConsumeIntegralInRange<std::size_t>(0, 48 + 3 * (32 + 32 * 32 * 3 / 2));
    Run run(input, feedBytes);
    for (int step = 0; step < 96 && input.remaining_bytes() > 0; ++step) run.Step();
    return 0;
}
