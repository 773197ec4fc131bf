// The AVX2 rows of the smooth filter, for x86 and x86-64 builds: the blend of rows 32 bytes a step,
// and the filter through windows, whose byte shuffle picks every output's taps out of its group's
// 16 input bytes. This file is compiled with AVX2 enabled, and its rows run only where the
// processor has AVX2 and the system keeps its state (kernels/scale_rows.cpp). As in
// kernels/scale_rows_avx2.cpp, nothing here may be an inline function or template that other files
// also define: everything lives in the anonymous namespace (kernels/scale_row_steps.h's on
// purpose), and the avx2_rows_symbols test checks the object file for any other symbol.
//
// The sums: a byte multiply-add takes unsigned bytes times signed ones, so the samples are the
// unsigned side and the weights the signed one, which holds every weight below 128 (the windows
// have no other; a blend with a weight of 128 is a copy of that row). Every pair's sum and every
// running sum is then at most 255 * 128, which the 16-bit lanes hold exactly.
#include <immintrin.h>

#include <cstdint>
#include <cstring>

#include "kernels/scale_row_steps.h"
#include "kernels/scale_rows.h"

namespace ScaleRows {
namespace {

// The rows of the level below (SSE2), for what the wide steps leave. Set once, while the levels'
// tables are built; no initializer, so that this file's static initialization never writes it.
RowKernels g_below;

VCAM_ALWAYS_INLINE __m256i Load(const Byte* in) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in)); }

VCAM_ALWAYS_INLINE __m128i LoadHalf(const Byte* in) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(in)); }

VCAM_ALWAYS_INLINE void Store(Byte* out, __m256i bytes) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), bytes); }

VCAM_ALWAYS_INLINE void StoreHalf(Byte* out, __m128i bytes) { _mm_storeu_si128(reinterpret_cast<__m128i*>(out), bytes); }

// The rounded result of a 16-bit lane's sum of weighted samples.
VCAM_ALWAYS_INLINE __m256i Rounded(__m256i sum) { return _mm256_srli_epi16(_mm256_add_epi16(sum, _mm256_set1_epi16(64)), 7); }

// The weights (a, b) in every 16-bit lane, a in its low byte.
VCAM_ALWAYS_INLINE __m256i WeightPair(Byte a, Byte b) { return _mm256_set1_epi16(short(a | b << 8)); }

// Rows a and b weighed by w (a pair of weights), added to the sums of bytes 0-7 and 16-23 (low)
// and of bytes 8-15 and 24-31 (high) of the step: the unpacks and the pack work within 128-bit
// halves, so the pack gives the bytes back in order.
VCAM_ALWAYS_INLINE void AddPair(__m256i& low, __m256i& high, __m256i a, __m256i b, __m256i w) {
    low = _mm256_add_epi16(low, _mm256_maddubs_epi16(_mm256_unpacklo_epi8(a, b), w));
    high = _mm256_add_epi16(high, _mm256_maddubs_epi16(_mm256_unpackhi_epi8(a, b), w));
}

// Blends of `taps` rows (kTaps where it is known, so that the compiler unrolls the loop; 0: any).
template <int kTaps>
void BlendSteps(Byte* out, const Byte* const* rows, const __m256i* pairs, std::size_t count, int taps) {
    if (kTaps == 0) {
        OverlappingSteps(count, 32, [&](std::size_t c) {
            __m256i low = _mm256_setzero_si256(), high = _mm256_setzero_si256();
            for (int t = 0; t < taps; t += 2) {
                AddPair(low, high, Load(rows[t] + c), Load(rows[t + 1 < taps ? t + 1 : t] + c), pairs[t / 2]);
            }
            Store(out + c, _mm256_packus_epi16(Rounded(low), Rounded(high)));
        });
        return;
    }
    // The rows and weights as values of the step, not read through pointers a store may alias, so
    // that they stay in registers.
    struct {
        const Byte* rows[kTaps + 1];
        __m256i pairs[(kTaps + 1) / 2];
    } job;
    for (int t = 0; t < kTaps; ++t) job.rows[t] = rows[t];
    job.rows[kTaps] = rows[kTaps - 1];  // an odd last row pairs with itself, weight 0
    for (int t = 0; t < (kTaps + 1) / 2; ++t) job.pairs[t] = pairs[t];
    OverlappingSteps(count, 32, [=](std::size_t c) {
        __m256i low = _mm256_setzero_si256(), high = _mm256_setzero_si256();
        for (int t = 0; t < kTaps; t += 2) AddPair(low, high, Load(job.rows[t] + c), Load(job.rows[t + 1] + c), job.pairs[t / 2]);
        Store(out + c, _mm256_packus_epi16(Rounded(low), Rounded(high)));
    });
}

void BlendRows(Byte* out, const Byte* const* rows, const Byte* weights, int taps, std::size_t count) {
    if (count < 32) return g_below.blendRows(out, rows, weights, taps, count);
    for (int t = 0; t < taps; ++t) {
        if (weights[t] == 128) {  // that row alone: every other weight is 0
            std::memcpy(out, rows[t], count);
            return;
        }
    }
    if (taps == 2 && weights[0] == 64 && weights[1] == 64) {
        // Halves (2:1 reductions): (64 a + 64 b + 64) >> 7 is (a + b + 1) >> 1, the byte average.
        const Byte* a = rows[0];
        const Byte* b = rows[1];
        OverlappingSteps(count, 32, [=](std::size_t c) { Store(out + c, _mm256_avg_epu8(Load(a + c), Load(b + c))); });
        return;
    }
    if (taps == 2) {  // every enlargement and most reductions: the pair of weights stays in a register
        const __m256i w = WeightPair(weights[0], weights[1]);
        const Byte* a = rows[0];
        const Byte* b = rows[1];
        OverlappingSteps(count, 32, [=](std::size_t c) {
            __m256i low = _mm256_setzero_si256(), high = _mm256_setzero_si256();
            AddPair(low, high, Load(a + c), Load(b + c), w);
            Store(out + c, _mm256_packus_epi16(Rounded(low), Rounded(high)));
        });
        return;
    }
    // More rows: their weights in pairs, made once (an odd last row paired with itself, weight 0);
    // the counts of the common reductions (3:1, 4:1) with their loops unrolled.
    __m256i pairs[(ScaleRows::kMostBlendTaps + 1) / 2];
    for (int t = 0; t < taps; t += 2) pairs[t / 2] = WeightPair(weights[t], t + 1 < taps ? weights[t + 1] : 0);
    switch (taps) {
        case 3: return BlendSteps<3>(out, rows, pairs, count, 3);
        case 4: return BlendSteps<4>(out, rows, pairs, count, 4);
        case 5: return BlendSteps<5>(out, rows, pairs, count, 5);
        default: return BlendSteps<0>(out, rows, pairs, count, taps);
    }
}

// 32 outputs from the 64 bytes x, y of their elements: the first and second of each pair of
// elements gathered apart (within 128-bit halves, so the permute puts them back in order), then
// averaged.
VCAM_ALWAYS_INLINE __m256i Halved(__m256i x, __m256i y, int elementBytes) {
    __m256i first, second;
    if (elementBytes == 1) {
        const __m256i low = _mm256_set1_epi16(0x00FF);
        first = _mm256_packus_epi16(_mm256_and_si256(x, low), _mm256_and_si256(y, low));
        second = _mm256_packus_epi16(_mm256_srli_epi16(x, 8), _mm256_srli_epi16(y, 8));
    } else {
        const __m256i low = _mm256_set1_epi32(0xFFFF);
        first = _mm256_packus_epi32(_mm256_and_si256(x, low), _mm256_and_si256(y, low));
        second = _mm256_packus_epi32(_mm256_srli_epi32(x, 16), _mm256_srli_epi32(y, 16));
    }
    return _mm256_permute4x64_epi64(_mm256_avg_epu8(first, second), 0xD8);
}

void HalveElements(Byte* out, const Byte* in, std::size_t count, int elementBytes) {
    const std::size_t bytes = count * std::size_t(elementBytes);
    if (bytes < 32) return g_below.halveElements(out, in, count, elementBytes);
    OverlappingSteps(bytes, 32, [=](std::size_t b) {
        Store(out + b, Halved(Load(in + 2 * b), Load(in + 2 * b + 32), elementBytes));
    });
}

void HalveRows(Byte* out, const Byte* a, const Byte* b, std::size_t count, int elementBytes) {
    const std::size_t bytes = count * std::size_t(elementBytes);
    if (bytes < 32) return g_below.halveRows(out, a, b, count, elementBytes);
    OverlappingSteps(bytes, 32, [=](std::size_t k) {
        // Two source rows are read for each row written, too fast for the processor's own
        // prefetching to keep up from the last level cache: asking 16 lines ahead took the 4K to
        // 1080p reduction from 1.15 to 1.07 of libyuv's time here (Zen 3).
        _mm_prefetch(reinterpret_cast<const char*>(a + 2 * k + 1024), _MM_HINT_T0);
        _mm_prefetch(reinterpret_cast<const char*>(b + 2 * k + 1024), _MM_HINT_T0);
        const __m256i x = _mm256_avg_epu8(Load(a + 2 * k), Load(b + 2 * k));
        const __m256i y = _mm256_avg_epu8(Load(a + 2 * k + 32), Load(b + 2 * k + 32));
        Store(out + k, Halved(x, y, elementBytes));
    });
}

// Groups g and g + 1 of a windows table: each half of the register its group's 16 input bytes,
// shuffled so that every output's taps lie side by side, multiplied by their weights and summed in
// pairs (an output of 2 taps per 16-bit lane, of 4 taps in two).
VCAM_ALWAYS_INLINE __m256i TwoGroups(const Byte* in, const FilterWindows& t, std::size_t g) {
    const __m256i windows =
        _mm256_inserti128_si256(_mm256_castsi128_si256(LoadHalf(in + t.base[g])), LoadHalf(in + t.base[g + 1]), 1);
    const __m256i taps = _mm256_shuffle_epi8(windows, Load(t.at + 16 * g));
    return _mm256_maddubs_epi16(taps, Load(t.weight + 16 * g));
}

void FilterWindowsRow(Byte* out, const Byte* in, const FilterWindows& t, std::size_t count) {
    const std::size_t perGroup = std::size_t(16 / t.taps);
    std::size_t g = 0;
    if (t.taps == 2) {
        // Four groups of eight outputs a step; the pack interleaves the halves' results (0, 2 | 1, 3).
        for (; (g + 4) * perGroup <= count; g += 4) {
            const __m256i packed = _mm256_packus_epi16(Rounded(TwoGroups(in, t, g)), Rounded(TwoGroups(in, t, g + 2)));
            Store(out + g * perGroup, _mm256_permute4x64_epi64(packed, 0xD8));
        }
    } else {
        // Four groups of four outputs a step: the pairs' sums added up per output in 32-bit lanes,
        // then packed twice and put in order (0, 2, 0, 2 | 1, 3, 1, 3 as 32-bit lanes).
        const __m256i ones = _mm256_set1_epi16(1);
        const __m256i bias = _mm256_set1_epi32(64);
        const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
        for (; (g + 4) * perGroup <= count; g += 4) {
            const __m256i a = _mm256_srli_epi32(_mm256_add_epi32(_mm256_madd_epi16(TwoGroups(in, t, g), ones), bias), 7);
            const __m256i b = _mm256_srli_epi32(_mm256_add_epi32(_mm256_madd_epi16(TwoGroups(in, t, g + 2), ones), bias), 7);
            const __m256i bytes = _mm256_packus_epi16(_mm256_packus_epi32(a, b), _mm256_setzero_si256());
            StoreHalf(out + g * perGroup, _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(bytes, order)));
        }
    }
    if (g * perGroup < count) {
        const FilterWindows rest{t.base + g, t.at + 16 * g, t.weight + 16 * g, t.taps};
        g_below.filterWindows(out + g * perGroup, in, rest, count - g * perGroup);
    }
}

}  // namespace

void UseAvx2FilterRows(RowKernels& rows) {
    g_below = rows;
    rows.blendRows = BlendRows;
    rows.filterWindows = FilterWindowsRow;
    rows.halveElements = HalveElements;
    rows.halveRows = HalveRows;
}

}  // namespace ScaleRows
