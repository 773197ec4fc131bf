// Fuzzes the frame channel reader over arbitrary blocks: any bytes, any view size, and a producer
// that rewrites header fields between the reader's calls (state, counter, sizes, slot offsets).
// The view is exactly viewBytes bytes on the heap, so AddressSanitizer reports any byte read
// outside it. Every frame handed out is read whole, and scaled into an exactly sized buffer, as
// the camera does with it. Besides memory safety it checks what the reader promises: a frame
// comes only from a resolved slot named by the counter, lies inside the view, and never comes
// while the producer's state is "closed".
#include <vector>

#include "camera/channel_header.h"
#include "camera/frame_scaler.h"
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

// A hostile producer's rewrite of one header field.
void RewriteField(FuzzedDataProvider& input, ExactBuffer& view) {
    if (view.size() < VCAM_HEADER_BYTES) return;
    const int field = kHeaderFields[input.ConsumeIntegralInRange<std::size_t>(0, std::size(kHeaderFields) - 1)];
    std::uint32_t value;
    switch (input.ConsumeIntegralInRange<int>(0, 3)) {
        case 0: value = input.ConsumeIntegral<std::uint32_t>(); break;
        case 1: value = ReadU32(view.data() + field) + input.ConsumeIntegralInRange<std::uint32_t>(1, 3); break;
        case 2: value = input.ConsumeBool() ? VCAM_STATE_RUNNING : VCAM_STATE_CLOSED; break;
        default: value = static_cast<std::uint32_t>(PickSide(input)); break;
    }
    WriteU32(view.data() + field, value);
}

struct ReaderUnderTest {
    explicit ReaderUnderTest(const ExactBuffer& view) : reader(view.data(), view.size()) {}
    ChannelViewReader reader;
    bool resolved = false;
    std::uint64_t pixelsOffsets[VCAM_SLOT_COUNT] = {};  // as the header held them when the slots resolved
};

void CheckState(ReaderUnderTest& test, const ExactBuffer& view) {
    const bool wasResolved = test.reader.SlotsResolved();
    const std::int32_t state = test.reader.State();
    if (view.size() < VCAM_HEADER_BYTES) {
        FUZZ_CHECK_EQ(state, kChannelStateUnusable, "state of a view smaller than the header");
        FUZZ_CHECK(!test.reader.SlotsResolved(), "slots resolved from a view smaller than the header");
        return;
    }
    const std::int32_t word = static_cast<std::int32_t>(ReadU32(view.data() + VCAM_OFFSET_STATE));
    if (word != VCAM_STATE_RUNNING) {
        FUZZ_CHECK_EQ(state, word, "state word passed on");
    }
    if (!wasResolved && test.reader.SlotsResolved()) {
        FUZZ_CHECK_EQ(state, VCAM_STATE_RUNNING, "slots resolved while not running");
        const CameraSettings settings = test.reader.Settings();
        FUZZ_CHECK(IsUsableCameraSettings(settings), "slots resolved from unusable settings");
        const std::int64_t frameBytes = std::int64_t{settings.width} * settings.height * 3 / 2;
        static constexpr int kSlotFields[] = {VCAM_OFFSET_SLOT0, VCAM_OFFSET_SLOT1, VCAM_OFFSET_SLOT2};
        for (int i = 0; i < VCAM_SLOT_COUNT; ++i) {
            const std::uint64_t offset = std::uint64_t{ReadU32(view.data() + kSlotFields[i])} + VCAM_SLOT_HEADER_BYTES;
            FUZZ_CHECK(offset + frameBytes <= view.size(), "a resolved slot's frame runs past the view");
            FUZZ_CHECK(test.reader.SlotPixels(i) == view.data() + offset, "slot pixels are offset + 32");
            FUZZ_CHECK(test.reader.SlotHeader(i) == view.data() + offset - VCAM_SLOT_HEADER_BYTES, "slot header");
            test.pixelsOffsets[i] = offset;
        }
        test.resolved = true;
    }
    FUZZ_CHECK_EQ(test.reader.SlotsResolved(), test.resolved, "slots stay resolved once resolved");
}

void CheckNewestFrame(FuzzedDataProvider& input, ReaderUnderTest& test, const ExactBuffer& view) {
    // Mostly the size the header announces (what the camera passes), sometimes anything.
    std::int32_t sourceWidth, sourceHeight;
    const CameraSettings announced = test.reader.Settings();
    if (input.ConsumeIntegral<std::uint8_t>() < 200) {
        sourceWidth = announced.width;
        sourceHeight = announced.height;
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
    FUZZ_CHECK(word != VCAM_STATE_CLOSED, "a frame while the producer's state is closed");
    FUZZ_CHECK(frame == view.data() + test.pixelsOffsets[counter % VCAM_SLOT_COUNT], "frame is slot counter mod 3");
    FUZZ_CHECK(sourceWidth > 0 && sourceHeight > 0, "a frame for a source size of zero or below");
    const std::size_t sourceBytes = static_cast<std::size_t>(std::int64_t{sourceWidth} * sourceHeight * 3 / 2);
    FUZZ_CHECK(frame + sourceBytes <= view.data() + view.size(), "the frame runs past the view");

    // Read the frame as the camera would: every byte, then through the scaler into a sample.
    unsigned sum = 0;
    for (std::size_t i = 0; i < sourceBytes; ++i) sum += frame[i];
    (void)sum;
    ScaleSpec spec;
    SetScaleSpec(spec, static_cast<ScaleMode>(input.ConsumeIntegralInRange<int>(0, 2)),
                 input.ConsumeIntegralInRange<std::int32_t>(1, 24), input.ConsumeIntegralInRange<std::int32_t>(1, 24),
                 sourceWidth, sourceHeight);
    ExactBuffer sample(ScaleTargetBytes(spec));
    ScaleFrame(spec, sample.data(), frame);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    // The block comes first in the input (the mutator then edits header bytes in place); the
    // operations come from the input's end.
    const std::size_t viewBytes = input.ConsumeIntegralInRange<std::size_t>(0, input.remaining_bytes());
    const std::vector<std::uint8_t> block = input.ConsumeBytes<std::uint8_t>(viewBytes);
    ExactBuffer view(block.size());
    if (!block.empty()) std::memcpy(view.data(), block.data(), block.size());

    ReaderUnderTest test(view);
    for (int step = 0; step < 64 && input.remaining_bytes() > 0; ++step) {
        switch (input.ConsumeIntegralInRange<int>(0, 5)) {
            case 0: CheckState(test, view); break;
            case 1:
            case 2: CheckNewestFrame(input, test, view); break;
            case 3: RewriteField(input, view); break;
            case 4: (void)test.reader.Settings(); break;
            default: test = ReaderUnderTest(view); break;  // the worker reopens the channel
        }
    }
    return 0;
}
