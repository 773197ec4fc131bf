// The SSE2 rows of the smooth filter, for x86 and x86-64 builds; compiled with SSE2 enabled, run
// only where the processor has it (kernels/scale_rows.cpp). The blend of rows and the halving: the
// filters across gather bytes from a window per group of outputs, which needs a byte shuffle SSE2
// does not have, so they stay with the plain rows at this level.
#include <emmintrin.h>

#include "kernels/scale_row_steps.h"
#include "kernels/scale_rows.h"

namespace ScaleRows {
namespace {

VCAM_ALWAYS_INLINE __m128i Load(const Byte* in) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(in)); }

VCAM_ALWAYS_INLINE void Store(Byte* out, __m128i bytes) { _mm_storeu_si128(reinterpret_cast<__m128i*>(out), bytes); }

// Sixteen bytes a step in 16-bit lanes: every product of a sample and a weight of 128ths, and
// every sum of them (the weights sum to 128), stays below 2^15.
void BlendRows(Byte* out, const Byte* const* rows, const Byte* weights, int taps, std::size_t count) {
    if (count < 16) return kPlainRows.blendRows(out, rows, weights, taps, count);
    const __m128i zero = _mm_setzero_si128();
    const __m128i half = _mm_set1_epi16(64);
    OverlappingSteps(count, 16, [=](std::size_t c) {
        __m128i low = half, high = half;
        for (int t = 0; t < taps; ++t) {
            const __m128i w = _mm_set1_epi16(short(weights[t]));
            const __m128i x = Load(rows[t] + c);
            low = _mm_add_epi16(low, _mm_mullo_epi16(_mm_unpacklo_epi8(x, zero), w));
            high = _mm_add_epi16(high, _mm_mullo_epi16(_mm_unpackhi_epi8(x, zero), w));
        }
        Store(out + c, _mm_packus_epi16(_mm_srli_epi16(low, 7), _mm_srli_epi16(high, 7)));
    });
}

// Sixteen outputs a step from 32 input bytes: the first and second of each pair of elements gathered
// apart, then averaged.
void HalveElements(Byte* out, const Byte* in, std::size_t count, int elementBytes) {
    if (count * std::size_t(elementBytes) < 16) return kPlainRows.halveElements(out, in, count, elementBytes);
    const std::size_t bytes = count * std::size_t(elementBytes);
    if (elementBytes == 1) {
        const __m128i low = _mm_set1_epi16(0x00FF);
        OverlappingSteps(bytes, 16, [=](std::size_t b) {
            const __m128i x = Load(in + 2 * b), y = Load(in + 2 * b + 16);
            const __m128i first = _mm_packus_epi16(_mm_and_si128(x, low), _mm_and_si128(y, low));
            const __m128i second = _mm_packus_epi16(_mm_srli_epi16(x, 8), _mm_srli_epi16(y, 8));
            Store(out + b, _mm_avg_epu8(first, second));
        });
        return;
    }
    // Pairs: the 16-bit units of each register ordered first elements, then second ones.
    const auto deal = [](__m128i v) {
        v = _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, 0xD8), 0xD8);
        return _mm_shuffle_epi32(v, 0xD8);
    };
    OverlappingSteps(bytes, 16, [=](std::size_t b) {
        const __m128i x = deal(Load(in + 2 * b)), y = deal(Load(in + 2 * b + 16));
        Store(out + b, _mm_avg_epu8(_mm_unpacklo_epi64(x, y), _mm_unpackhi_epi64(x, y)));
    });
}

}  // namespace

void UseSse2FilterRows(RowKernels& rows) {
    rows.blendRows = BlendRows;
    rows.halveElements = HalveElements;
}

}  // namespace ScaleRows
