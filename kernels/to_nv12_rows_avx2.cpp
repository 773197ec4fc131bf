// The AVX2 rows of the conversions into NV12, for x86 and x86-64 builds: 32 pixels a step. This
// file alone is compiled with AVX2 enabled, and its rows run only where the processor has AVX2
// and the system keeps its state (kernels/to_nv12_rows.cpp); the plain rows take the rest of a
// row.
//
// Nothing here may be an inline function or template that other files also define: the linker
// keeps one copy of such a function for the whole program, and this file's copy would carry AVX2
// instructions into code that runs on every processor. So everything lives in the anonymous
// namespace, and the headers give only types, declarations and builtins (memcpy); the
// to_nv12_avx2_symbols test checks the object file for any other symbol.
//
// Luma uses the byte multiply-add with the weights as its unsigned operand and the pixels, less
// 128, as its signed one (the weight 129 does not fit a signed byte); the 128 taken off each
// component comes back as 128 * (66 + 129 + 25) in the offset. Chroma averages with the byte
// average, which rounds half up as the formula does: rows first, then the even and the odd pixels
// picked apart by a 32-bit shuffle. The 256-bit operations work within each 128-bit half, so the
// results end in half-interleaved order and a last permutation of 32-bit groups puts them in place.
#include <immintrin.h>

#include <cstring>

#include "kernels/to_nv12_rows.h"

namespace ToNv12Rows {
namespace {

constexpr std::int32_t kStep = 32;

__m256i Load(const Byte* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
void Store(Byte* p, __m256i v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }

// Two 16-byte loads as the low and the high half.
__m256i LoadHalves(const Byte* low, const Byte* high) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(low));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(high));
    return _mm256_inserti128_si256(_mm256_castsi128_si256(a), b, 1);
}

// The byte shuffle and the order, as functions: a vector constant at namespace scope would be
// built by a static initialiser, with AVX2 instructions, on every processor. Eight BGR24 pixels
// (24 bytes, read as bytes 0-15 and 8-23) laid out as eight 4-byte pixels, fourth byte 0 (0x80
// puts a zero).
__m256i SpreadBgr() {
    return _mm256_setr_epi8(0, 1, 2, -128, 3, 4, 5, -128, 6, 7, 8, -128, 9, 10, 11, -128,  //
                            4, 5, 6, -128, 7, 8, 9, -128, 10, 11, 12, -128, 13, 14, 15, -128);
}
// The 32-bit groups of half-interleaved results back in order.
__m256i InOrder(__m256i groups) { return _mm256_permutevar8x32_epi32(groups, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7)); }

// Eight pixels at p as eight 4-byte pixels, from BGRA or from BGR24.
struct Bgra {
    static constexpr int kBytes = 4;
    static __m256i Pixels(const Byte* p) { return Load(p); }
    static void Tail(const Byte* top, const Byte* bottom, Byte* yTop, Byte* yBottom, Byte* uv, std::int32_t width) {
        PlainBgraRows(top, bottom, yTop, yBottom, uv, width);
    }
};
struct Bgr {
    static constexpr int kBytes = 3;
    static __m256i Pixels(const Byte* p) { return _mm256_shuffle_epi8(LoadHalves(p, p + 8), SpreadBgr()); }
    static void Tail(const Byte* top, const Byte* bottom, Byte* yTop, Byte* yBottom, Byte* uv, std::int32_t width) {
        PlainBgr24Rows(top, bottom, yTop, yBottom, uv, width);
    }
};

// Eight pixels to eight 16-bit values 66 R + 129 G + 25 B - 128 * 220, one per pixel, in the
// halves' order: the products of B and G, and of R, side by side, to be added pairwise.
__m256i LumaProducts(__m256i pixels) {
    const __m256i weights = _mm256_setr_epi8(25, -127, 66, 0, 25, -127, 66, 0, 25, -127, 66, 0, 25, -127, 66, 0,  //
                                             25, -127, 66, 0, 25, -127, 66, 0, 25, -127, 66, 0, 25, -127, 66, 0);
    return _mm256_maddubs_epi16(weights, _mm256_xor_si256(pixels, _mm256_set1_epi8(-128)));
}

// Sixteen pixels' products to their luma, as 16-bit values.
__m256i Luma16(__m256i a, __m256i b) {
    // 128 * 220 back, + 128 rounds, + 16 << 8 is the offset of black: 0..65535 as unsigned.
    const __m256i offset = _mm256_set1_epi16(short(128 * 220 + 128 + (16 << 8)));
    return _mm256_srli_epi16(_mm256_add_epi16(_mm256_hadd_epi16(a, b), offset), 8);
}

// Thirty-two pixels to their luma bytes.
__m256i Luma32(__m256i p0, __m256i p1, __m256i p2, __m256i p3) {
    return InOrder(_mm256_packus_epi16(Luma16(LumaProducts(p0), LumaProducts(p1)),
                                       Luma16(LumaProducts(p2), LumaProducts(p3))));
}

// The mean colours of eight blocks, as 4-byte pixels, from sixteen pixels of each row (a: the
// first eight, b: the next): blocks 0, 1, 4, 5 in the low half, 2, 3, 6, 7 in the high half.
__m256i Means8(__m256i topA, __m256i bottomA, __m256i topB, __m256i bottomB) {
    const __m256 a = _mm256_castsi256_ps(_mm256_avg_epu8(topA, bottomA));
    const __m256 b = _mm256_castsi256_ps(_mm256_avg_epu8(topB, bottomB));
    return _mm256_avg_epu8(_mm256_castps_si256(_mm256_shuffle_ps(a, b, 0x88)),
                           _mm256_castps_si256(_mm256_shuffle_ps(a, b, 0xDD)));
}

// Sixteen blocks' mean colours to their U or V values, as 16-bit values in the halves' order.
__m256i Chroma16(__m256i means0, __m256i means1, __m256i weights) {
    const __m256i sums = _mm256_hadd_epi16(_mm256_maddubs_epi16(means0, weights), _mm256_maddubs_epi16(means1, weights));
    // + 128 rounds, + 128 << 8 is the offset of grey: 0..65535 as unsigned.
    return _mm256_srli_epi16(_mm256_add_epi16(sums, _mm256_set1_epi16(short(128 + (128 << 8)))), 8);
}

template <class Format>
void Rows(const Byte* top, const Byte* bottom, Byte* yTop, Byte* yBottom, Byte* uv, std::int32_t width) {
    constexpr int kGroup = 8 * Format::kBytes;
    const __m256i uWeights = _mm256_setr_epi8(112, -74, -38, 0, 112, -74, -38, 0, 112, -74, -38, 0, 112, -74, -38, 0,  //
                                              112, -74, -38, 0, 112, -74, -38, 0, 112, -74, -38, 0, 112, -74, -38, 0);
    const __m256i vWeights = _mm256_setr_epi8(-18, -94, 112, 0, -18, -94, 112, 0, -18, -94, 112, 0, -18, -94, 112, 0,  //
                                              -18, -94, 112, 0, -18, -94, 112, 0, -18, -94, 112, 0, -18, -94, 112, 0);
    std::int32_t x = 0;
    for (; x + kStep <= width; x += kStep) {
        const Byte* t = top + Format::kBytes * x;
        const Byte* b = bottom + Format::kBytes * x;
        const __m256i t0 = Format::Pixels(t), t1 = Format::Pixels(t + kGroup);
        const __m256i t2 = Format::Pixels(t + 2 * kGroup), t3 = Format::Pixels(t + 3 * kGroup);
        const __m256i b0 = Format::Pixels(b), b1 = Format::Pixels(b + kGroup);
        const __m256i b2 = Format::Pixels(b + 2 * kGroup), b3 = Format::Pixels(b + 3 * kGroup);
        Store(yTop + x, Luma32(t0, t1, t2, t3));
        Store(yBottom + x, Luma32(b0, b1, b2, b3));
        const __m256i means0 = Means8(t0, b0, t1, b1), means1 = Means8(t2, b2, t3, b3);
        const __m256i u = Chroma16(means0, means1, uWeights), v = Chroma16(means0, means1, vWeights);
        Store(uv + x, InOrder(_mm256_or_si256(u, _mm256_slli_epi16(v, 8))));
    }
    if (x < width) {
        Format::Tail(top + Format::kBytes * x, bottom + Format::kBytes * x, yTop + x, yBottom + x, uv + x, width - x);
    }
}

void BgraRows(const Byte* top, const Byte* bottom, Byte* yTop, Byte* yBottom, Byte* uv, std::int32_t width) {
    Rows<Bgra>(top, bottom, yTop, yBottom, uv, width);
}
void Bgr24Rows(const Byte* top, const Byte* bottom, Byte* yTop, Byte* yBottom, Byte* uv, std::int32_t width) {
    Rows<Bgr>(top, bottom, yTop, yBottom, uv, width);
}

void MergeUv(const Byte* u, const Byte* v, Byte* uv, std::int32_t pairs) {
    std::int32_t p = 0;
    for (; p + kStep <= pairs; p += kStep) {
        // 64-bit quarters 0, 2, 1, 3: each half's unpack then holds consecutive pairs.
        const __m256i us = _mm256_permute4x64_epi64(Load(u + p), 0xD8);
        const __m256i vs = _mm256_permute4x64_epi64(Load(v + p), 0xD8);
        Store(uv + 2 * p, _mm256_unpacklo_epi8(us, vs));
        Store(uv + 2 * p + 32, _mm256_unpackhi_epi8(us, vs));
    }
    if (p < pairs) PlainMergeUv(u + p, v + p, uv + 2 * p, pairs - p);
}

void CopyBytes(Byte* out, const Byte* in, std::size_t count) { std::memcpy(out, in, count); }

// The string move's start costs a few dozen cycles: short copies go to memcpy.
void MoveBytes(Byte* out, const Byte* in, std::size_t count) {
    if (count < 256) {
        std::memcpy(out, in, count);
        return;
    }
    __asm__ volatile("rep movsb" : "+D"(out), "+S"(in), "+c"(count) : : "memory");
}

}  // namespace

const RowKernels kAvx2Rows = {BgraRows, Bgr24Rows, MergeUv, CopyBytes};
const RowKernels kAvx2ErmsRows = {BgraRows, Bgr24Rows, MergeUv, MoveBytes};

}  // namespace ToNv12Rows
