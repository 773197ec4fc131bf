// The SSE2 rows of the conversions into NV12, for x86 and x86-64 builds; this file alone is
// compiled with SSE2 enabled, and its rows run only where the processor has it
// (kernels/to_nv12_rows.cpp). Sixteen pixels of both rows a step; the plain rows take the rest.
//
// SSE2 has neither a byte shuffle nor a byte multiply-add: luma and chroma weigh 16-bit values
// with the 16-bit multiply-add, and the 3-byte pixels of BGR24 are first spread to 4 bytes in a
// small buffer on the stack, a word at a time, to take the BGRA rows. Everything lives in the
// anonymous namespace but the table: see kernels/to_nv12_rows_avx2.cpp for why.
#include <emmintrin.h>

#include <cstring>

#include "kernels/to_nv12_rows.h"

namespace ToNv12Rows {
namespace {

constexpr std::int32_t kStep = 16;

inline __m128i Load(const Byte* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline void Store(Byte* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

// 32-bit lanes [a0 + a1, a2 + a3, b0 + b1, b2 + b3]; with the even (0x88) or odd (0xDD) 32-bit
// lanes of two vectors.
inline __m128i Lanes(__m128i a, __m128i b, int pick) {
    const __m128 fa = _mm_castsi128_ps(a), fb = _mm_castsi128_ps(b);
    return _mm_castps_si128(pick == 0x88 ? _mm_shuffle_ps(fa, fb, 0x88) : _mm_shuffle_ps(fa, fb, 0xDD));
}
inline __m128i AddPairs(__m128i a, __m128i b) { return _mm_add_epi32(Lanes(a, b, 0x88), Lanes(a, b, 0xDD)); }

// Four BGRA pixels to their four luma values, as 32-bit lanes.
inline __m128i Luma4(__m128i pixels) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i weights = _mm_setr_epi16(25, 129, 66, 0, 25, 129, 66, 0);
    const __m128i sums = AddPairs(_mm_madd_epi16(_mm_unpacklo_epi8(pixels, zero), weights),
                                  _mm_madd_epi16(_mm_unpackhi_epi8(pixels, zero), weights));
    // + 128 rounds, + 16 << 8 is the offset of black.
    return _mm_srli_epi32(_mm_add_epi32(sums, _mm_set1_epi32(128 + (16 << 8))), 8);
}

// The mean colours of four blocks, as four BGRA pixels, from eight pixels of each row: each
// column's two rows averaged, then each block's two columns (the even and the odd pixels).
inline __m128i Means4(__m128i top0, __m128i bottom0, __m128i top1, __m128i bottom1) {
    const __m128i a = _mm_avg_epu8(top0, bottom0), b = _mm_avg_epu8(top1, bottom1);
    return _mm_avg_epu8(Lanes(a, b, 0x88), Lanes(a, b, 0xDD));
}

// Two blocks' mean colours (16-bit B, G, R, A each) to 32-bit lanes [U0, V0, U1, V1].
inline __m128i Chroma2(__m128i means) {
    const __m128i u = _mm_madd_epi16(means, _mm_setr_epi16(112, -74, -38, 0, 112, -74, -38, 0));
    const __m128i v = _mm_madd_epi16(means, _mm_setr_epi16(-18, -94, 112, 0, -18, -94, 112, 0));
    const __m128i uvuv = _mm_shuffle_epi32(AddPairs(u, v), _MM_SHUFFLE(3, 1, 2, 0));
    // + 128 rounds, + 128 << 8 is the offset of grey: the sum is never negative.
    return _mm_srli_epi32(_mm_add_epi32(uvuv, _mm_set1_epi32(128 + (128 << 8))), 8);
}

// Four groups of four 32-bit values (each 0..255) to sixteen bytes.
inline __m128i Narrow(__m128i a, __m128i b, __m128i c, __m128i d) {
    return _mm_packus_epi16(_mm_packs_epi32(a, b), _mm_packs_epi32(c, d));
}

void BgraRows(const Byte* top, const Byte* bottom, Byte* yTop, Byte* yBottom, Byte* uv, std::int32_t width) {
    const __m128i zero = _mm_setzero_si128();
    std::int32_t x = 0;
    for (; x + kStep <= width; x += kStep) {
        const Byte* t = top + 4 * x;
        const Byte* b = bottom + 4 * x;
        const __m128i t0 = Load(t), t1 = Load(t + 16), t2 = Load(t + 32), t3 = Load(t + 48);
        const __m128i b0 = Load(b), b1 = Load(b + 16), b2 = Load(b + 32), b3 = Load(b + 48);
        Store(yTop + x, Narrow(Luma4(t0), Luma4(t1), Luma4(t2), Luma4(t3)));
        Store(yBottom + x, Narrow(Luma4(b0), Luma4(b1), Luma4(b2), Luma4(b3)));
        const __m128i low = Means4(t0, b0, t1, b1), high = Means4(t2, b2, t3, b3);
        Store(uv + x, Narrow(Chroma2(_mm_unpacklo_epi8(low, zero)), Chroma2(_mm_unpackhi_epi8(low, zero)),
                             Chroma2(_mm_unpacklo_epi8(high, zero)), Chroma2(_mm_unpackhi_epi8(high, zero))));
    }
    if (x < width) PlainBgraRows(top + 4 * x, bottom + 4 * x, yTop + x, yBottom + x, uv + x, width - x);
}

// BGR24 in pieces of this many pixels, spread to 4 bytes a pixel on the stack.
constexpr std::int32_t kPiece = 256;

// count pixels of 3 bytes to 4 bytes each; the fourth byte is the next pixel's blue (read with
// the word), which no formula weighs. The last pixel is copied by bytes: its word would reach past
// the row.
void Spread(const Byte* bgr, Byte* bgrx, std::int32_t count) {
    std::int32_t i = 0;
    for (; i + 1 < count; ++i) std::memcpy(bgrx + 4 * i, bgr + 3 * i, 4);
    std::memcpy(bgrx + 4 * i, bgr + 3 * i, 3);
    bgrx[4 * i + 3] = 0;
}

void Bgr24Rows(const Byte* top, const Byte* bottom, Byte* yTop, Byte* yBottom, Byte* uv, std::int32_t width) {
    alignas(16) Byte spreadTop[4 * kPiece];
    alignas(16) Byte spreadBottom[4 * kPiece];
    for (std::int32_t x = 0; x < width; x += kPiece) {
        const std::int32_t count = width - x < kPiece ? width - x : kPiece;
        Spread(top + 3 * x, spreadTop, count);
        Spread(bottom + 3 * x, spreadBottom, count);
        BgraRows(spreadTop, spreadBottom, yTop + x, yBottom + x, uv + x, count);
    }
}

void MergeUv(const Byte* u, const Byte* v, Byte* uv, std::int32_t pairs) {
    std::int32_t p = 0;
    for (; p + kStep <= pairs; p += kStep) {
        const __m128i us = Load(u + p), vs = Load(v + p);
        Store(uv + 2 * p, _mm_unpacklo_epi8(us, vs));
        Store(uv + 2 * p + 16, _mm_unpackhi_epi8(us, vs));
    }
    if (p < pairs) PlainMergeUv(u + p, v + p, uv + 2 * p, pairs - p);
}

void CopyBytes(Byte* out, const Byte* in, std::size_t count) { std::memcpy(out, in, count); }

}  // namespace

const RowKernels kSse2Rows = {BgraRows, Bgr24Rows, MergeUv, CopyBytes};

}  // namespace ToNv12Rows
