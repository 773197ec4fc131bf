// Fuzzes the feed reader over arbitrary feeds: any bytes, any mapping size, and a
// producer that rewrites header fields between the reader's calls (state, counter, sizes, slot
// offsets), between the two steps of the mapping and during the copies of a frame. A reader is
// opened as the camera opens one: its header alone first (FeedSpanBytes sees only those
// bytes), then a view of the span that header describes, or of the header alone where the span
// is larger than the mapping. Each view is exactly its bytes on the heap, so AddressSanitizer
// reports any byte read outside it. Every frame handed out is read whole, and scaled into an
// exactly sized buffer, as the camera does with it. Besides memory safety it checks what the
// reader promises: the span is the header alone or the farthest frame's end, at most the largest
// valid layout, and enough for the frames of the header it came from; a running state resolves the
// slots for the header as it is then (anew, and counted afresh, for one that announces another
// producer); a frame comes only from a resolved slot named by the counter, only while the header
// announces the producer the slots were resolved for and at that producer's size, lies inside the
// view, and never comes while the producer does not run; a copy counts as whole only while the counter is less than two past the one
// it was chosen at, and a read makes at most two copies.
#include <memory>
#include <vector>

#include "camera/feed_header.h"
#include "kernels/frame_scaler.h"
#include "fuzz/fuzz_support.h"

namespace {

std::uint32_t ReadU32(const std::uint8_t* at) {
    std::uint32_t value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

void WriteU32(std::uint8_t* at, std::uint32_t value) { std::memcpy(at, &value, sizeof value); }

constexpr int kHeaderFields[] = {VCAM_OFFSET_WRITE_COUNTER, VCAM_OFFSET_STATE,  VCAM_OFFSET_SLOT0,
                                 VCAM_OFFSET_SLOT1,         VCAM_OFFSET_SLOT2,  VCAM_OFFSET_WIDTH,
                                 VCAM_OFFSET_HEIGHT,        VCAM_OFFSET_FRAME_INTERVAL,
                                 VCAM_OFFSET_FRAME_INTERVAL + 4};

// The mapping: the producer's bytes, and the reader's view of its first viewBytes bytes (the same
// memory, so the producer's writes show in both).
struct Mapping {
    std::vector<std::uint8_t> section;
    ExactBuffer view{0};
    // Whether the view's header, as it was when the span was taken, was usable and fitted the
    // mapping (and so must resolve over the view while it stays unchanged).
    bool spanCoversHeader = false;
    std::uint8_t headerAtSpan[VCAM_HEADER_BYTES] = {};

    void Write(std::size_t offset, std::uint32_t value) {
        if (offset + 4 <= section.size()) WriteU32(section.data() + offset, value);
        if (offset + 4 <= view.size()) WriteU32(view.data() + offset, value);
    }
};

// A hostile producer's rewrite of one header field.
void RewriteField(FuzzedDataProvider& input, Mapping& mapping) {
    if (mapping.section.size() < VCAM_HEADER_BYTES) return;
    const int field = kHeaderFields[input.ConsumeIntegralInRange<std::size_t>(0, std::size(kHeaderFields) - 1)];
    std::uint32_t value;
    switch (input.ConsumeIntegralInRange<int>(0, 3)) {
        case 0: value = input.ConsumeIntegral<std::uint32_t>(); break;
        case 1:
            value = ReadU32(mapping.section.data() + field) + input.ConsumeIntegralInRange<std::uint32_t>(1, 3);
            break;
        case 2: value = input.ConsumeBool() ? VCAM_STATE_RUNNING : VCAM_STATE_CLOSED; break;
        default: value = static_cast<std::uint32_t>(PickSide(input)); break;
    }
    mapping.Write(field, value);
}

// True when the header's layout, as FeedSpanBytes must judge it, is usable and fits `bytes`.
bool HeaderLayoutFits(const std::uint8_t* header, std::uint64_t bytes) {
    const std::uint64_t interval = ReadU32(header + VCAM_OFFSET_FRAME_INTERVAL) |
                                   std::uint64_t{ReadU32(header + VCAM_OFFSET_FRAME_INTERVAL + 4)} << 32;
    const CameraSettings settings{static_cast<std::int32_t>(ReadU32(header + VCAM_OFFSET_WIDTH)),
                                  static_cast<std::int32_t>(ReadU32(header + VCAM_OFFSET_HEIGHT)),
                                  static_cast<std::int64_t>(interval)};
    if (!IsUsableCameraSettings(settings)) return false;
    const std::uint64_t frameBytes = std::uint64_t(settings.width) * std::uint64_t(settings.height) * 3 / 2;
    for (const int field : {VCAM_OFFSET_SLOT0, VCAM_OFFSET_SLOT1, VCAM_OFFSET_SLOT2}) {
        if (std::uint64_t{ReadU32(header + field)} + VCAM_SLOT_HEADER_BYTES + frameBytes > bytes) return false;
    }
    return true;
}

// Opens the mapping as the camera does: the header alone, then the span it describes.
void MapForReader(FuzzedDataProvider& input, Mapping& mapping) {
    const std::size_t sectionBytes = mapping.section.size();
    std::size_t viewBytes = 0;
    mapping.spanCoversHeader = false;
    if (sectionBytes >= VCAM_HEADER_BYTES) {
        ExactBuffer header(VCAM_HEADER_BYTES);
        std::memcpy(header.data(), mapping.section.data(), VCAM_HEADER_BYTES);
        const std::size_t span = FeedSpanBytes(header.data(), header.size());
        FUZZ_CHECK(span >= VCAM_HEADER_BYTES && span <= kMaxFeedBytes, "span outside header .. largest layout");
        const bool fits = HeaderLayoutFits(header.data(), kMaxFeedBytes);
        FUZZ_CHECK(fits || span == VCAM_HEADER_BYTES, "a span beyond the header only for a usable layout");
        FUZZ_CHECK(!fits || HeaderLayoutFits(header.data(), span), "the span holds the header's frames");
        // The producer may rewrite its header between the two steps.
        if (input.ConsumeBool()) RewriteField(input, mapping);
        // A span larger than the mapping cannot be mapped: the header view stays.
        viewBytes = span <= sectionBytes ? span : VCAM_HEADER_BYTES;
        mapping.spanCoversHeader = fits && span <= sectionBytes;
        std::memcpy(mapping.headerAtSpan, header.data(), VCAM_HEADER_BYTES);
    } else {
        FUZZ_CHECK_EQ(FeedSpanBytes(mapping.section.data(), sectionBytes), 0, "span of a mapping below the header");
        viewBytes = sectionBytes;  // the reader then sees a view too small for the header
    }
    mapping.view = ExactBuffer(viewBytes);
    if (viewBytes != 0) std::memcpy(mapping.view.data(), mapping.section.data(), viewBytes);
}

// What the header announces: settings and slot offsets, as the fuzzer reads them.
struct Announced {
    CameraSettings settings{0, 0, 0};
    std::uint32_t slotOffsets[VCAM_SLOT_COUNT] = {};
    bool operator==(const Announced& other) const {
        return settings == other.settings && std::memcmp(slotOffsets, other.slotOffsets, sizeof slotOffsets) == 0;
    }
};

Announced AnnouncedBy(const std::uint8_t* header) {
    Announced announced;
    const std::uint64_t interval = ReadU32(header + VCAM_OFFSET_FRAME_INTERVAL) |
                                   std::uint64_t{ReadU32(header + VCAM_OFFSET_FRAME_INTERVAL + 4)} << 32;
    announced.settings = CameraSettings{static_cast<std::int32_t>(ReadU32(header + VCAM_OFFSET_WIDTH)),
                                        static_cast<std::int32_t>(ReadU32(header + VCAM_OFFSET_HEIGHT)),
                                        static_cast<std::int64_t>(interval)};
    for (int i = 0; i < VCAM_SLOT_COUNT; ++i) announced.slotOffsets[i] = ReadU32(header + VCAM_OFFSET_SLOT0 + 4 * i);
    return announced;
}

struct ReaderUnderTest {
    explicit ReaderUnderTest(const ExactBuffer& view) : reader(view.data(), view.size()) {}
    FeedViewReader reader;
    bool resolved = false;
    Announced resolvedFor;  // what the header announced when the slots were last resolved
};

void CheckState(ReaderUnderTest& test, const Mapping& mapping) {
    const ExactBuffer& view = mapping.view;
    const bool wasResolved = test.reader.SlotsResolved();
    const std::int32_t state = test.reader.State();
    if (view.size() < VCAM_HEADER_BYTES) {
        FUZZ_CHECK_EQ(state, kFeedStateUnusable, "state of a view smaller than the header");
        FUZZ_CHECK(!test.reader.SlotsResolved(), "slots resolved from a view smaller than the header");
        return;
    }
    const std::int32_t word = static_cast<std::int32_t>(ReadU32(view.data() + VCAM_OFFSET_STATE));
    const Announced announced = AnnouncedBy(view.data());
    if (word != VCAM_STATE_RUNNING) {
        FUZZ_CHECK_EQ(state, word, "state word passed on");
        FUZZ_CHECK_EQ(test.reader.SlotsResolved(), wasResolved, "slots resolved or dropped while not running");
        return;
    }
    if (mapping.spanCoversHeader && announced == AnnouncedBy(mapping.headerAtSpan)) {
        FUZZ_CHECK_EQ(state, VCAM_STATE_RUNNING, "the span of a usable header does not hold its frames");
    }
    if (state != VCAM_STATE_RUNNING) {
        FUZZ_CHECK_EQ(state, kFeedStateUnusable, "a running producer is running or unusable");
        FUZZ_CHECK(!test.reader.SlotsResolved(), "slots left resolved for an unusable header");
        test.resolved = false;
        return;
    }
    // Running: the slots are those of the header as it is now, resolved afresh for another one.
    FUZZ_CHECK(test.reader.SlotsResolved(), "running without resolved slots");
    FUZZ_CHECK(IsUsableCameraSettings(announced.settings), "slots resolved from unusable settings");
    FUZZ_CHECK(test.reader.ProducerSettings() == announced.settings, "resolved for other settings than announced");
    if (!(wasResolved && test.resolved && announced == test.resolvedFor)) {
        FUZZ_CHECK_EQ(test.reader.LastCounter(), 0u, "another producer's frames not counted afresh");
    }
    const std::int64_t frameBytes = std::int64_t{announced.settings.width} * announced.settings.height * 3 / 2;
    for (int i = 0; i < VCAM_SLOT_COUNT; ++i) {
        const std::uint64_t offset = std::uint64_t{announced.slotOffsets[i]} + VCAM_SLOT_HEADER_BYTES;
        FUZZ_CHECK(offset + frameBytes <= view.size(), "a resolved slot's frame runs past the view");
        FUZZ_CHECK(test.reader.SlotPixels(i) == view.data() + offset, "slot pixels are offset + 32");
        FUZZ_CHECK(test.reader.SlotHeader(i) == view.data() + offset - VCAM_SLOT_HEADER_BYTES, "slot header");
    }
    test.resolved = true;
    test.resolvedFor = announced;
}

void CheckNewestFrame(FuzzedDataProvider& input, ReaderUnderTest& test, const ExactBuffer& view) {
    // Mostly the size the reader resolved (what the camera passes), sometimes anything.
    std::int32_t sourceWidth, sourceHeight;
    const CameraSettings resolved = test.reader.ProducerSettings();
    if (input.ConsumeIntegral<std::uint8_t>() < 200) {
        sourceWidth = resolved.width;
        sourceHeight = resolved.height;
    } else {
        sourceWidth = PickSide(input);
        sourceHeight = PickSide(input);
    }
    const std::uint32_t counter = view.size() >= VCAM_HEADER_BYTES ? ReadU32(view.data() + VCAM_OFFSET_WRITE_COUNTER) : 0;
    const std::int32_t word =
        view.size() >= VCAM_HEADER_BYTES ? static_cast<std::int32_t>(ReadU32(view.data() + VCAM_OFFSET_STATE)) : 0;
    const std::uint8_t* frame = test.reader.NewestFrame(sourceWidth, sourceHeight);
    if (frame == nullptr) return;

    FUZZ_CHECK(test.resolved, "a frame before the slots were resolved");
    FUZZ_CHECK(word == VCAM_STATE_RUNNING, "a frame while the producer does not run");
    FUZZ_CHECK(AnnouncedBy(view.data()) == test.resolvedFor, "a frame read at another producer's geometry");
    FUZZ_CHECK(sourceWidth == test.resolvedFor.settings.width && sourceHeight == test.resolvedFor.settings.height,
               "a frame read at another size than its producer's");
    FUZZ_CHECK(frame == view.data() + test.resolvedFor.slotOffsets[counter % VCAM_SLOT_COUNT] + VCAM_SLOT_HEADER_BYTES,
               "frame is slot counter mod 3");
    FUZZ_CHECK(sourceWidth > 0 && sourceHeight > 0, "a frame for a source size of zero or below");
    const std::size_t sourceBytes = static_cast<std::size_t>(std::int64_t{sourceWidth} * sourceHeight * 3 / 2);
    FUZZ_CHECK(frame + sourceBytes <= view.data() + view.size(), "the frame runs past the view");

    // Read the frame as the camera would: every byte, then through the scaler into a sample.
    unsigned sum = 0;
    for (std::size_t i = 0; i < sourceBytes; ++i) sum += frame[i];
    (void)sum;
    const auto mode = static_cast<ScaleMode>(input.ConsumeIntegralInRange<int>(0, 2));
    const std::int32_t targetWidth = input.ConsumeIntegralInRange<std::int32_t>(1, 24);
    const std::int32_t targetHeight = input.ConsumeIntegralInRange<std::int32_t>(1, 24);
    const ScaleSpec spec =
        ScaleSpec::For(mode).WithSource({sourceWidth, sourceHeight}).WithTarget({targetWidth, targetHeight});
    ExactBuffer sample(ScaleTargetBytes(spec));
    ScaleFrame(spec, sample.data(), frame);
}

// One read as the camera makes it, with a producer that publishes `advance` frames during each copy.
void CheckCopyNewestFrame(FuzzedDataProvider& input, ReaderUnderTest& test, Mapping& mapping) {
    const ExactBuffer& view = mapping.view;
    const CameraSettings announced = test.reader.ProducerSettings();
    int copies = 0;
    bool lastCopyWhole = false;
    const bool whole = test.reader.CopyNewestFrame(announced.width, announced.height, [&](const std::uint8_t* pixels) {
        ++copies;
        FUZZ_CHECK(copies <= kFrameCopyAttempts, "more copies than attempts");
        const std::size_t bytes = static_cast<std::size_t>(std::int64_t{announced.width} * announced.height * 3 / 2);
        FUZZ_CHECK(pixels >= view.data() && pixels + bytes <= view.data() + view.size(), "a copy outside the view");
        unsigned sum = 0;
        for (std::size_t i = 0; i < bytes; ++i) sum += pixels[i];
        (void)sum;
        const std::uint32_t chosen = test.reader.LastCounter();
        const std::uint32_t after = chosen + input.ConsumeIntegralInRange<std::uint32_t>(0, 3) *
                                                 (input.ConsumeBool() ? 1u : 0xffffffffu);
        mapping.Write(VCAM_OFFSET_WRITE_COUNTER, after);
        lastCopyWhole = after - chosen < 2;
    });
    if (whole) {
        FUZZ_CHECK(copies >= 1 && lastCopyWhole, "a read taken as whole after an overtaken copy");
    } else if (copies == kFrameCopyAttempts) {
        FUZZ_CHECK(!lastCopyWhole, "a whole second copy refused");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    // The feed comes first in the input (the mutator then edits header bytes in place); the
    // operations come from the input's end.
    const std::size_t sectionBytes = input.ConsumeIntegralInRange<std::size_t>(0, input.remaining_bytes());
    Mapping mapping;
    mapping.section = input.ConsumeBytes<std::uint8_t>(sectionBytes);
    MapForReader(input, mapping);

    auto test = std::make_unique<ReaderUnderTest>(mapping.view);
    for (int step = 0; step < 64 && input.remaining_bytes() > 0; ++step) {
        switch (input.ConsumeIntegralInRange<int>(0, 6)) {
            case 0: CheckState(*test, mapping); break;
            case 1:
            case 2: CheckNewestFrame(input, *test, mapping.view); break;
            case 3: RewriteField(input, mapping); break;
            case 4: CheckCopyNewestFrame(input, *test, mapping); break;
            case 5: (void)test->reader.Settings(); break;
            default:  // the worker reopens the feed: a new mapping of the header, then its span
                test.reset();
                MapForReader(input, mapping);
                test = std::make_unique<ReaderUnderTest>(mapping.view);
                break;
        }
    }
    return 0;
}
