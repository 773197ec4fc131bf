// Fuzzes ScaleFrame over arbitrary specs and buffer sizes. The destination is exactly
// ScaleTargetBytes(spec) bytes and the source exactly ScaleSourceBytes(sw, sh) bytes (a spec the
// scaler refuses gets buffers of 0 bytes), so AddressSanitizer reports any byte the scaler touches
// outside them. Every picture written is compared with a plain per-pixel rendering of the
// sampling rules in kernels/frame_scaler.h, odd sizes and clamping included; the RGB bitmaps with
// the plain per-pixel conversion of tests/support/rgb_reference.h. Each input runs with every
// level of row kernels the processor has (plain, SSE2, AVX2 and AVX2 with streaming stores), so every level meets every input.
#include <vector>

#include "kernels/frame_scaler.h"
#include "kernels/scale_rows.h"
#include "fuzz/fuzz_support.h"
#include "tests/support/rgb_reference.h"

namespace {

// Buffers above this are not allocated: such a spec is skipped (it would only slow the search).
constexpr std::size_t kMaxBufferBytes = std::size_t{1} << 20;

std::int64_t Clamp(std::int64_t value, std::int64_t last) { return value > last ? last : value; }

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

// The target picture as the rules in kernels/frame_scaler.h describe it, one pixel at a time.
std::vector<std::uint8_t> Reference(const ScaleSpec& spec, const std::uint8_t* source, std::size_t targetBytes) {
    const std::int64_t sw = spec.sourceWidth, sh = spec.sourceHeight;
    const std::int64_t dw = spec.targetWidth, dh = spec.targetHeight;
    if (spec.mode == ScaleMode::Rgb24 || spec.mode == ScaleMode::Rgb32) {
        return VcamTest::ReferenceRgbFrame(source, sw, sh, dw, dh, spec.mode == ScaleMode::Rgb24 ? 3 : 4);
    }
    std::vector<std::uint8_t> out(targetBytes);
    const std::uint8_t* luma = source;
    const std::uint8_t* chroma = source + sw * sh;
    const bool hasChroma = sw >= 2 && sh >= 2;
    const std::int64_t lastChromaRow = sh / 2 - 1, lastPair = sw / 2 - 1;
    auto lumaAt = [&](std::int64_t i, std::int64_t j) { return luma[((i * sh) / dh) * sw + (j * sw) / dw]; };

    if (spec.mode == ScaleMode::Yuy2) {
        std::size_t at = 0;
        for (std::int64_t i = 0; i < dh; ++i) {
            const std::int64_t halfH = dh / 2, halfW = dw / 2;
            const std::int64_t row = halfH == 0 ? 0 : Clamp(((i / 2) * (sh / 2)) / halfH, lastChromaRow);
            for (std::int64_t j = 0; j < dw; ++j) {
                const std::int64_t pair = halfW == 0 ? 0 : Clamp(((j / 2) * (sw / 2)) / halfW, lastPair);
                const std::int64_t t = (i * dw + j) % 2;
                out[at++] = lumaAt(i, j);
                out[at++] = hasChroma ? chroma[row * sw + 2 * pair + t] : 128;
            }
        }
        return out;
    }
    for (std::int64_t i = 0; i < dh; ++i) {
        for (std::int64_t j = 0; j < dw; ++j) out[i * dw + j] = lumaAt(i, j);
    }
    const std::int64_t pairs = dw / 2, rows = dh / 2;
    const std::int64_t uPlane = dw * dh, vPlane = dw * dh + pairs * rows;
    for (std::int64_t k = 0; k < rows; ++k) {
        const std::int64_t row = Clamp((k * sh) / dh, lastChromaRow);
        for (std::int64_t p = 0; p < pairs; ++p) {
            const std::int64_t pair = Clamp((p * sw) / dw, lastPair);
            const std::uint8_t u = hasChroma ? chroma[row * sw + 2 * pair] : 128;
            const std::uint8_t v = hasChroma ? chroma[row * sw + 2 * pair + 1] : 128;
            if (spec.mode == ScaleMode::Nv12) {
                out[uPlane + (k * pairs + p) * 2] = u;
                out[uPlane + (k * pairs + p) * 2 + 1] = v;
            } else {
                out[uPlane + k * pairs + p] = u;
                out[vPlane + k * pairs + p] = v;
            }
        }
    }
    return out;
}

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
    const ScaleSpec spec = ScaleSpec::For(static_cast<ScaleMode>(mode)).WithSource({sw, sh}).WithTarget({dw, dh});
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

    const std::vector<std::uint8_t> pixels = input.ConsumeRemainingBytes<std::uint8_t>();
    ExactBuffer source(sourceBytes);
    source.FillFrom(pixels.data(), pixels.size());
    const std::vector<std::uint8_t> expected =
        targetBytes == 0 || sourceBytes == 0 ? std::vector<std::uint8_t>() : Reference(spec, source.data(), targetBytes);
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
                std::fprintf(stderr, "%s rows, mode %d, %dx%d -> %dx%d: byte %zu of %zu\n",
                             ScaleRows::RowLevelName(level), mode, sw, sh, dw, dh, i, targetBytes);
                FUZZ_CHECK_EQ(destination.data()[i], expected[i], "scaled byte");
            }
        }
    }
    return 0;
}
