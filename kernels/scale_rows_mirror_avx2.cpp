// The AVX2 mirror rows, 32 bytes a step, for x86 and x86-64 builds. This file is compiled with
// AVX2 enabled, and its rows run only where the processor has AVX2 and the system keeps its state
// (kernels/scale_rows.cpp). As in kernels/scale_rows_avx2.cpp, nothing here may be an inline
// function or template that other files also define (the linker would keep one copy, maybe this
// file's AVX2 one, for every caller): everything lives in the anonymous namespace, and the
// avx2_rows_symbols test checks the object file for any other symbol.
#include <immintrin.h>

#include <cstdint>

#include "kernels/scale_row_steps.h"
#include "kernels/scale_rows.h"

namespace ScaleRows {
namespace {

// The rows of the level below (SSE2), for rows shorter than one step. Set once, while the levels'
// tables are built; no initializer, so that this file's static initialization never writes it.
RowKernels g_below;

VCAM_ALWAYS_INLINE __m256i Load(const Byte* in) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in)); }

VCAM_ALWAYS_INLINE void Store(Byte* out, __m256i bytes) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), bytes); }

VCAM_ALWAYS_INLINE void StoreHalf(Byte* out, __m128i bytes) { _mm_storeu_si128(reinterpret_cast<__m128i*>(out), bytes); }

// The byte shuffles work within 128-bit halves: each reverses its half, then the halves swap.
VCAM_ALWAYS_INLINE __m256i ReverseBytes(__m256i v) {
    const __m256i reverse = _mm256_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0,  //
                                             15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
    return _mm256_permute4x64_epi64(_mm256_shuffle_epi8(v, reverse), 0x4E);
}

VCAM_ALWAYS_INLINE __m256i ReversePairs(__m256i v) {
    const __m256i reverse = _mm256_setr_epi8(14, 15, 12, 13, 10, 11, 8, 9, 6, 7, 4, 5, 2, 3, 0, 1,  //
                                             14, 15, 12, 13, 10, 11, 8, 9, 6, 7, 4, 5, 2, 3, 0, 1);
    return _mm256_permute4x64_epi64(_mm256_shuffle_epi8(v, reverse), 0x4E);
}

void MirrorBytes(Byte* out, const Byte* in, std::size_t count) {
    if (count < 32) return g_below.mirrorBytes(out, in, count);
    OverlappingStepPairs(count, 32, [=](std::size_t j) { Store(out + j, ReverseBytes(Load(in + count - j - 32))); });
}

void MirrorPairs(Byte* out, const Byte* in, std::size_t count) {
    if (count < 16) return g_below.mirrorPairs(out, in, count);
    OverlappingStepPairs(count, 16, [=](std::size_t j) { Store(out + 2 * j, ReversePairs(Load(in + 2 * (count - j - 16)))); });
}

// Sixteen pairs a step: each half gathers its eight U bytes, reversed, into its low 64 bits and its
// V bytes into its high ones; the permute puts the U bytes of the later pairs first.
void MirrorSplitPairs(Byte* u, Byte* v, const Byte* in, std::size_t count) {
    if (count < 16) return g_below.mirrorSplitPairs(u, v, in, count);
    const __m256i split = _mm256_setr_epi8(14, 12, 10, 8, 6, 4, 2, 0, 15, 13, 11, 9, 7, 5, 3, 1,  //
                                           14, 12, 10, 8, 6, 4, 2, 0, 15, 13, 11, 9, 7, 5, 3, 1);
    OverlappingSteps(count, 16, [=](std::size_t j) {
        const __m256i halves = _mm256_shuffle_epi8(Load(in + 2 * (count - j - 16)), split);
        const __m256i ordered = _mm256_permute4x64_epi64(halves, 0x72);  // U 8-15, U 0-7, V 8-15, V 0-7
        StoreHalf(u + j, _mm256_castsi256_si128(ordered));
        StoreHalf(v + j, _mm256_extracti128_si256(ordered, 1));
    });
}

}  // namespace

void UseAvx2MirrorRows(RowKernels& rows) {
    g_below = rows;
    rows.mirrorBytes = MirrorBytes;
    rows.mirrorPairs = MirrorPairs;
    rows.mirrorSplitPairs = MirrorSplitPairs;
}

}  // namespace ScaleRows
