// Fuzzes ScaleFrame over arbitrary specs and buffer sizes. The destination is exactly
// ScaleTargetBytes(spec) bytes and the source exactly ScaleSourceBytes(sw, sh) bytes (a spec the
// scaler refuses gets buffers of 0 bytes), so AddressSanitizer reports any byte the scaler touches
// outside them; the same picture is then written through planes of their own with strides wider
// than their rows, top row first or last, each plane an exact block too. Every picture written is
// compared with the plain per-pixel rendering of tests/kernels/scale_reference.h. Each input runs with every
// level of row kernels the processor has (plain, SSE2, AVX2 and AVX2 with streaming stores), so every level meets every input.
#include <memory>
#include <vector>

#include "kernels/frame_scaler.h"
#include "kernels/scale_rows.h"
#include "fuzz/fuzz_support.h"
#include "tests/kernels/scale_reference.h"

namespace {

// Buffers above this are not allocated: such a spec is skipped (it would only slow the search).
constexpr std::size_t kMaxBufferBytes = std::size_t{1} << 20;

// The target size of the documented table, exactly (no product of two sides overflows 128 bits),
// or -1 for an unknown mode or bad size.
__int128 DocumentedTargetBytes(std::int32_t mode, __int128 w, __int128 h) {
    if (w <= 0 || h <= 0) return -1;
    switch (mode) {
        case 0: return w * h + (h / 2) * (w / 2) * 2;
        case 1: return w * h + 2 * (w / 2) * (h / 2);
        case 2: return w * h * 2;
        case 3: return (w * 3 + 3) / 4 * 4 * h;
        case 4: return w * 4 * h;
        default: return -1;
    }
}

// Planes of their own, each an exact heap block of its rows, `gap` bytes between the end of one
// row and the start of the next, top row first or last (upwards); the gaps hold a pattern.
struct StridedTarget {
    StridedTarget(const ScaleSpec& spec, FuzzedDataProvider& input) {
        for (int p = 0; p < ScalePlaneCount(spec.mode); ++p) {
            const std::size_t gap = input.ConsumeIntegralInRange<std::size_t>(0, 40);
            const bool upwards = input.ConsumeBool();
            const std::size_t stride = ScalePlaneRowBytes(spec.mode, p, spec.targetWidth) + gap;
            const std::size_t rows = static_cast<std::size_t>(ScalePlaneRows(spec.mode, p, spec.targetHeight));
            planes[p] = std::make_unique<ExactBuffer>(rows * stride);
            planes[p]->FillFrom(nullptr, 0);
            untouched[p] = std::make_unique<ExactBuffer>(rows * stride);
            untouched[p]->FillFrom(nullptr, 0);
            std::uint8_t* top = planes[p]->data() + (upwards && rows > 0 ? (rows - 1) * stride : 0);
            target.planes[p] = {top, upwards ? -static_cast<std::ptrdiff_t>(stride) : static_cast<std::ptrdiff_t>(stride)};
        }
    }

    // Whether every byte between the rows still holds its pattern.
    bool GapsUntouched(const ScaleSpec& spec) const {
        for (int p = 0; p < ScalePlaneCount(spec.mode); ++p) {
            const std::size_t bytes = ScalePlaneRowBytes(spec.mode, p, spec.targetWidth);
            const std::ptrdiff_t stride = target.planes[p].stride;
            const std::size_t distance = static_cast<std::size_t>(stride < 0 ? -stride : stride);
            const std::uint8_t* base = planes[p]->data();
            for (std::size_t k = 0; k < planes[p]->size(); ++k) {
                const bool inRow = k % distance < bytes;
                if (!inRow && base[k] != untouched[p]->data()[k]) return false;
            }
        }
        return true;
    }

    std::unique_ptr<ExactBuffer> planes[3];
    std::unique_ptr<ExactBuffer> untouched[3];
    ScaleTarget target;
};

std::int32_t PickMode(FuzzedDataProvider& input) {
    const std::uint8_t kind = input.ConsumeIntegral<std::uint8_t>();
    return kind < 250 ? kind % 5 : input.ConsumeIntegral<std::int32_t>();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const std::int32_t mode = PickMode(input);
    const std::int32_t dw = PickSide(input), dh = PickSide(input);
    const std::int32_t sw = PickSide(input), sh = PickSide(input);
    const auto aspect = static_cast<ScaleAspect>(input.ConsumeIntegralInRange<std::int32_t>(0, 2));
    const bool mirror = input.ConsumeBool();
    const ScaleFilter filter = input.ConsumeBool() ? ScaleFilter::Smooth : ScaleFilter::Nearest;
    const ScaleSpec spec = ScaleSpec::For(static_cast<ScaleMode>(mode))
                               .WithSource({sw, sh})
                               .WithTarget({dw, dh})
                               .WithAspect(aspect)
                               .WithMirror(mirror)
                               .WithFilter(filter);
    FUZZ_CHECK_EQ(static_cast<std::int32_t>(spec.mode), mode, "ScaleSpec mode");
    FUZZ_CHECK(spec.targetWidth == dw && spec.targetHeight == dh, "ScaleSpec target size");
    FUZZ_CHECK(spec.sourceWidth == sw && spec.sourceHeight == sh, "ScaleSpec source size");

    const std::size_t targetBytes = ScaleTargetBytes(spec);
    const std::size_t sourceBytes = ScaleSourceBytes(sw, sh);
    FUZZ_CHECK_EQ(targetBytes, ScaleTargetBytes(spec.mode, dw, dh), "the two ScaleTargetBytes overloads");
    if (targetBytes != 0) {
        FUZZ_CHECK_EQ(targetBytes, DocumentedTargetBytes(mode, dw, dh), "ScaleTargetBytes");
    } else {
        // Refused: an unknown mode, a bad side, or too large; a small valid target is never refused.
        FUZZ_CHECK(DocumentedTargetBytes(mode, dw, dh) <= 0 || std::int64_t{dw} * dh > (1 << 28),
                   "ScaleTargetBytes refused a small valid target");
    }
    if (sourceBytes != 0) {
        FUZZ_CHECK(sw > 0 && sh > 0, "ScaleSourceBytes accepted a side of zero or below");
        FUZZ_CHECK(sourceBytes == static_cast<unsigned __int128>(sw) * static_cast<unsigned>(sh) * 3 / 2,
                   "ScaleSourceBytes is width * height * 3 / 2");
    } else {
        FUZZ_CHECK(sw <= 0 || sh <= 0 || std::int64_t{sw} * sh > (1 << 28), "ScaleSourceBytes refused a small source");
    }
    if (targetBytes > kMaxBufferBytes || sourceBytes > kMaxBufferBytes) {
        return 0;
    }

    const bool refused = targetBytes == 0 || sourceBytes == 0;
    std::unique_ptr<StridedTarget> strided = refused ? nullptr : std::make_unique<StridedTarget>(spec, input);
    const std::vector<std::uint8_t> pixels = input.ConsumeRemainingBytes<std::uint8_t>();
    ExactBuffer source(sourceBytes);
    source.FillFrom(pixels.data(), pixels.size());
    const std::vector<std::uint8_t> expected = refused ? std::vector<std::uint8_t>() : ScaleReference::Render(spec, source.data());
    std::vector<std::uint8_t> expectedRows;
    if (!refused) {
        std::vector<std::uint8_t> packed = expected;
        expectedRows = ScaleReference::PlaneRows(spec, ScaleTarget::Packed(spec.mode, dw, dh, packed.data()));
    }
    for (ScaleRows::RowLevel level : ScaleRows::AvailableRowLevels()) {
        FUZZ_CHECK(ScaleRows::SelectRowLevel(level), "an available row level could not be selected");
        ExactBuffer destination(targetBytes);
        destination.FillFrom(nullptr, 0);
        ScaleFrame(spec, destination.data(), source.data());

        if (targetBytes == 0 || sourceBytes == 0) {
            // Nothing may be written: a 0-byte buffer makes sure of it, and a real destination keeps
            // its pattern.
            ExactBuffer untouched(targetBytes);
            untouched.FillFrom(nullptr, 0);
            FUZZ_CHECK(std::memcmp(destination.data(), untouched.data(), targetBytes) == 0,
                       "a refused spec wrote into the destination");
            continue;
        }
        for (std::size_t i = 0; i < targetBytes; ++i) {
            if (destination.data()[i] != expected[i]) {
                std::fprintf(stderr, "%s rows, mode %d, aspect %d, mirror %d, filter %d, %dx%d -> %dx%d: byte %zu of %zu\n",
                             ScaleRows::RowLevelName(level), mode, static_cast<int>(aspect), mirror ? 1 : 0,
                             static_cast<int>(filter), sw, sh, dw, dh, i, targetBytes);
                FUZZ_CHECK_EQ(destination.data()[i], expected[i], "scaled byte");
            }
        }
        // The same picture through planes of their own with wider or upward strides: the same rows,
        // and nothing between them.
        FUZZ_CHECK(ScaleFrame(spec, strided->target, source.data()), "planes that hold their rows were refused");
        FUZZ_CHECK(ScaleReference::PlaneRows(spec, strided->target) == expectedRows, "rows written through strides");
        FUZZ_CHECK(strided->GapsUntouched(spec), "bytes between the rows were written");
    }
    return 0;
}
