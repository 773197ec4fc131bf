// The SSE2 rows, for x86 and x86-64 builds; compiled with SSE2 enabled, run only where the
// processor has it (kernels/scale_rows.cpp). Each row does its wide steps and hands what is left,
// if anything (a call per row costs a few per cent on small rows), to the plain row.
#include <emmintrin.h>

#include <cstring>

#include "kernels/scale_rows.h"

namespace ScaleRows {
namespace {

// Luma rows: with seven registers the 32-bit build does best assembling sixteen samples into
// one vector store (about 1.6x its byte stores); the 64-bit build does best with the plain
// row's byte stores.
constexpr bool kVectorLuma = sizeof(void*) == 4;

// Four bytes as one word in memory order (x86 is little-endian).
VCAM_ALWAYS_INLINE std::uint32_t Word(Byte b0, Byte b1, Byte b2, Byte b3) {
    return std::uint32_t(b0) | std::uint32_t(b1) << 8 | std::uint32_t(b2) << 16 |
           std::uint32_t(b3) << 24;
}

// The bytes at the next four walked positions as one word.
template <class W>
VCAM_ALWAYS_INLINE std::uint32_t GatherWord(const Byte* row, W& x) {
    const Byte b0 = row[x.Next()];
    const Byte b1 = row[x.Next()];
    const Byte b2 = row[x.Next()];
    const Byte b3 = row[x.Next()];
    return Word(b0, b1, b2, b3);
}

VCAM_ALWAYS_INLINE int Load16(const Byte* p) {
    std::uint16_t word;
    std::memcpy(&word, p, 2);
    return word;
}

// Eight (U, V) pairs at the next eight walked pair positions, one per 16-bit lane: one load and
// one insert per pair instead of two byte stores.
template <class W>
VCAM_ALWAYS_INLINE __m128i GatherEightPairs(const Byte* row, W& x) {
    __m128i w = _mm_cvtsi32_si128(Load16(row + 2 * x.Next()));
    w = _mm_insert_epi16(w, Load16(row + 2 * x.Next()), 1);
    w = _mm_insert_epi16(w, Load16(row + 2 * x.Next()), 2);
    w = _mm_insert_epi16(w, Load16(row + 2 * x.Next()), 3);
    w = _mm_insert_epi16(w, Load16(row + 2 * x.Next()), 4);
    w = _mm_insert_epi16(w, Load16(row + 2 * x.Next()), 5);
    w = _mm_insert_epi16(w, Load16(row + 2 * x.Next()), 6);
    w = _mm_insert_epi16(w, Load16(row + 2 * x.Next()), 7);
    return w;
}

// Sixteen bytes at the next sixteen walked positions.
template <class W>
VCAM_ALWAYS_INLINE __m128i GatherSixteenBytes(const Byte* row, W& x) {
    const int w0 = int(GatherWord(row, x));
    const int w1 = int(GatherWord(row, x));
    const int w2 = int(GatherWord(row, x));
    const int w3 = int(GatherWord(row, x));
    return _mm_set_epi32(w3, w2, w1, w0);
}

VCAM_ALWAYS_INLINE void Store(Byte* out, __m128i bytes) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), bytes);
}

VCAM_ALWAYS_INLINE __m128i Load(const Byte* in) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
}

// Sixteen (U, V) pairs, in two registers of eight, as sixteen U bytes and sixteen V bytes.
VCAM_ALWAYS_INLINE void StoreSplit(Byte* u, Byte* v, __m128i a, __m128i b) {
    const __m128i low = _mm_set1_epi16(0x00FF);
    Store(u, _mm_packus_epi16(_mm_and_si128(a, low), _mm_and_si128(b, low)));
    Store(v, _mm_packus_epi16(_mm_srli_epi16(a, 8), _mm_srli_epi16(b, 8)));
}

// The leading part of count that whole steps of `step` elements cover.
constexpr std::int32_t Whole(std::int32_t count, std::int32_t step) { return count > 0 ? count - count % step : 0; }

void GatherBytes(Byte* out, const Byte* row, std::int32_t count, const Stepper& step, RowWalk& walk) {
    const std::int32_t wide = Whole(count, 16);
    OnWalk(step, walk, [=](auto x) {
        for (std::int32_t j = 0; j < wide; j += 16) Store(out + j, GatherSixteenBytes(row, x));
        return x;
    });
    if (wide < count) kPlainRows.gatherBytes(out + wide, row, count - wide, step, walk);
}

void GatherPairs(Byte* out, const Byte* row, std::int32_t count, const Stepper& step, RowWalk& walk) {
    const std::int32_t wide = Whole(count, 8);
    OnWalk(step, walk, [=](auto x) {
        for (std::int32_t p = 0; p < wide; p += 8) Store(out + 2 * p, GatherEightPairs(row, x));
        return x;
    });
    if (wide < count) kPlainRows.gatherPairs(out + 2 * wide, row, count - wide, step, walk);
}

void GatherSplitPairs(Byte* u, Byte* v, const Byte* row, std::int32_t count, const Stepper& step,
                      RowWalk& walk) {
    const std::int32_t wide = Whole(count, 16);
    OnWalk(step, walk, [=](auto x) {
        for (std::int32_t p = 0; p < wide; p += 16) {
            const __m128i a = GatherEightPairs(row, x);
            const __m128i b = GatherEightPairs(row, x);
            StoreSplit(u + p, v + p, a, b);
        }
        return x;
    });
    if (wide < count) kPlainRows.gatherSplitPairs(u + wide, v + wide, row, count - wide, step, walk);
}

// From a column table the luma rows assemble sixteen samples per vector store in both builds:
// with the positions loaded, not walked, the 64-bit build has the registers for it too.
void GatherBytesAt(Byte* out, const Byte* row, const std::uint32_t* at, std::int32_t count) {
    const std::int32_t wide = Whole(count, 16);
    TableWalk x{at};
    for (std::int32_t j = 0; j < wide; j += 16) Store(out + j, GatherSixteenBytes(row, x));
    if (wide < count) kPlainRows.gatherBytesAt(out + wide, row, at + wide, count - wide);
}

void GatherPairsAt(Byte* out, const Byte* row, const std::uint32_t* at, std::int32_t count) {
    const std::int32_t wide = Whole(count, 8);
    TableWalk x{at};
    for (std::int32_t p = 0; p < wide; p += 8) Store(out + 2 * p, GatherEightPairs(row, x));
    if (wide < count) kPlainRows.gatherPairsAt(out + 2 * wide, row, at + wide, count - wide);
}

void GatherSplitPairsAt(Byte* u, Byte* v, const Byte* row, const std::uint32_t* at, std::int32_t count) {
    const std::int32_t wide = Whole(count, 16);
    TableWalk x{at};
    for (std::int32_t p = 0; p < wide; p += 16) {
        const __m128i a = GatherEightPairs(row, x);
        const __m128i b = GatherEightPairs(row, x);
        StoreSplit(u + p, v + p, a, b);
    }
    if (wide < count) kPlainRows.gatherSplitPairsAt(u + wide, v + wide, row, at + wide, count - wide);
}

void SplitPairs(Byte* u, Byte* v, const Byte* uv, std::size_t count) {
    std::size_t k = 0;
    for (; k + 16 <= count; k += 16) StoreSplit(u + k, v + k, Load(uv + 2 * k), Load(uv + 2 * k + 16));
    if (k < count) kPlainRows.splitPairs(u + k, v + k, uv + 2 * k, count - k);
}

void PackPairs(Byte* out, const Byte* y, const Byte* uv, std::size_t pairs) {
    std::size_t q = 0;
    for (; q + 16 <= pairs; q += 16) {
        const __m128i y0 = Load(y + 2 * q), y1 = Load(y + 2 * q + 16);
        const __m128i c0 = Load(uv + 2 * q), c1 = Load(uv + 2 * q + 16);
        Byte* o = out + 4 * q;
        Store(o, _mm_unpacklo_epi8(y0, c0));
        Store(o + 16, _mm_unpackhi_epi8(y0, c0));
        Store(o + 32, _mm_unpacklo_epi8(y1, c1));
        Store(o + 48, _mm_unpackhi_epi8(y1, c1));
    }
    if (q < pairs) kPlainRows.packPairs(out + 4 * q, y + 2 * q, uv + 2 * q, pairs - q);
}

// The first `wide` groups, eight at a time, with the walks moving on past them. The job and the
// walks as local copies: a vector store may alias anything reached through a reference.
template <class LumaWalk, class PairWalk>
VCAM_ALWAYS_INLINE void Yuy2EightGroups(const Yuy2Groups g, std::int32_t wide, LumaWalk& lumaAt,
                                        PairWalk& pairAt) {
    LumaWalk x = lumaAt;
    PairWalk pair = pairAt;
    for (std::int32_t q = 0; q < wide; q += 8) {
        const __m128i chroma = GatherEightPairs(g.uv, pair);
        LumaWalk xb = x;
        const __m128i la = GatherSixteenBytes(g.a, x);
        Store(g.out0 + 4 * q, _mm_unpacklo_epi8(la, chroma));
        Store(g.out0 + 4 * q + 16, _mm_unpackhi_epi8(la, chroma));
        if (g.out1) {
            const __m128i lb = g.a == g.b ? la : GatherSixteenBytes(g.b, xb);
            Store(g.out1 + 4 * q, _mm_unpacklo_epi8(lb, chroma));
            Store(g.out1 + 4 * q + 16, _mm_unpackhi_epi8(lb, chroma));
        }
    }
    lumaAt = x;
    pairAt = pair;
}

void Yuy2GroupsRow(const Yuy2Groups& job, RowWalk luma, RowWalk pairs) {
    // Only the stepped pairs (the first `within` groups) go eight at a time.
    const std::int32_t wide = Whole(job.within, 8);
    OnWalk(*job.luma, luma, [&](auto x) {
        OnWalk(*job.pairs, pairs, [&](auto pair) {
            Yuy2EightGroups(job, wide, x, pair);
            return pair;
        });
        return x;
    });
    if (wide < job.groups) kPlainRows.yuy2Groups(job.From(wide), luma, pairs);
}

// RGB, sixteen pixels a step, exactly as kernels/nv12_to_rgb.h converts them, by the AVX2 rows'
// arithmetic (kernels/scale_rows_avx2.cpp): with the constants of C = Y - 16, D = U - 128 and
// E = V - 128 folded in, and 298 Y even,
//   B = U + floor((149 Y - 8192 + 130 U - 27152) / 128)
//   G =     floor((149 Y - 8192 - 50 U - 104 V + 25584) / 128)
//   R =     floor((149 Y - 8192 + floor(409 V / 2) - 20304) / 128)
// where the luma term and each chroma term fit 16 signed bits and the sums are added with
// signed saturation (a saturated sum is one the clamp takes to 0 or 255 anyway). The even and
// the odd pixels go apart, one per 16-bit lane, so that the chroma terms are computed once per
// pair. Without byte multiply-adds the products are 16-bit multiplies, kept as multiplies
// (Opaque): spelled as shifts and adds they would queue on the shift and shuffle units with the
// packing. 104 V and floor(409 V / 2) are high halves of 256 V times 104 * 256 and 409 * 128.
VCAM_ALWAYS_INLINE __m128i Opaque(__m128i constant) {
    __asm__("" : "+x"(constant));
    return constant;
}

VCAM_ALWAYS_INLINE __m128i Words(short value) { return _mm_set1_epi16(value); }

// x >> 7 (toward minus infinity).
VCAM_ALWAYS_INLINE __m128i Floor128(__m128i x) { return _mm_srai_epi16(x, 7); }

// The channels of sixteen pixels before the clamp, 16-bit lanes: lane m of each register belongs
// to pair m, of its even pixel or of its odd one.
struct Channels {
    __m128i evenB, oddB, evenG, oddG, evenR, oddR;
};

VCAM_ALWAYS_INLINE Channels ConvertSixteen(const Byte* luma, const Byte* pairs) {
    const __m128i low = Words(0x00FF);
    const __m128i y = Load(luma);
    const __m128i uv = Load(pairs);
    const __m128i k149 = Opaque(Words(149));
    const __m128i evenLuma = _mm_add_epi16(_mm_mullo_epi16(_mm_and_si128(y, low), k149), Words(-8192));
    const __m128i oddLuma = _mm_add_epi16(_mm_mullo_epi16(_mm_mulhi_epu16(y, Words(256)), k149), Words(-8192));
    const __m128i u = _mm_and_si128(uv, low);
    const __m128i v256 = _mm_andnot_si128(low, uv);
    const __m128i blue = _mm_add_epi16(_mm_mullo_epi16(u, Opaque(Words(130))), Words(-27152));
    const __m128i green = _mm_sub_epi16(_mm_sub_epi16(Words(25584), _mm_mullo_epi16(u, Opaque(Words(50)))),
                                        _mm_mulhi_epu16(v256, Words(104 * 256)));
    const __m128i red = _mm_add_epi16(_mm_mulhi_epu16(v256, Words(short(409 * 128))), Words(-20304));
    return {_mm_add_epi16(Floor128(_mm_adds_epi16(evenLuma, blue)), u),
            _mm_add_epi16(Floor128(_mm_adds_epi16(oddLuma, blue)), u),
            Floor128(_mm_adds_epi16(evenLuma, green)),
            Floor128(_mm_adds_epi16(oddLuma, green)),
            Floor128(_mm_adds_epi16(evenLuma, red)),
            Floor128(_mm_adds_epi16(oddLuma, red))};
}

// Sixteen pixels as 64 bytes (B, G, R, 255): each channel's bytes, even pixels then odd; their
// (B, G) and (R, 255) words; the even and the odd pixels; the pixels in order.
VCAM_ALWAYS_INLINE void ConvertToFourBytePixels(const Byte* luma, const Byte* pairs, Byte* out) {
    const Channels c = ConvertSixteen(luma, pairs);
    const __m128i b = _mm_packus_epi16(c.evenB, c.oddB);
    const __m128i g = _mm_packus_epi16(c.evenG, c.oddG);
    const __m128i r = _mm_packus_epi16(c.evenR, c.oddR);
    const __m128i opaque = _mm_set1_epi8(char(0xFF));
    const __m128i evenBg = _mm_unpacklo_epi8(b, g), oddBg = _mm_unpackhi_epi8(b, g);
    const __m128i evenRx = _mm_unpacklo_epi8(r, opaque), oddRx = _mm_unpackhi_epi8(r, opaque);
    const __m128i even0 = _mm_unpacklo_epi16(evenBg, evenRx), even1 = _mm_unpackhi_epi16(evenBg, evenRx);
    const __m128i odd0 = _mm_unpacklo_epi16(oddBg, oddRx), odd1 = _mm_unpackhi_epi16(oddBg, oddRx);
    Store(out, _mm_unpacklo_epi32(even0, odd0));
    Store(out + 16, _mm_unpackhi_epi32(even0, odd0));
    Store(out + 32, _mm_unpacklo_epi32(even1, odd1));
    Store(out + 48, _mm_unpackhi_epi32(even1, odd1));
}

VCAM_ALWAYS_INLINE void StoreLow8(Byte* out, __m128i bytes) { _mm_storel_epi64(reinterpret_cast<__m128i*>(out), bytes); }

// The upper 8 bytes, at any address (movhps).
VCAM_ALWAYS_INLINE void StoreHigh8(Byte* out, __m128i bytes) {
    _mm_storeh_pi(reinterpret_cast<__m64*>(out), _mm_castsi128_ps(bytes));
}

// Sixteen pixels as 48 bytes (B, G, R). The six bytes of pair m are three words, (B, G) of its
// even pixel, (R of the even, B of the odd) and (G, R) of the odd, which the packs and byte
// unpacks give for eight pairs at once; word and dword unpacks then put each pair's words in
// a 64-bit lane of its own (two zero bytes above), and the lanes go out as overlapping 8-byte
// stores in order, each one's zeros overwritten by the next, the last pair's as 4 + 2 bytes so
// that nothing is written past the 48.
VCAM_ALWAYS_INLINE void ConvertToThreeBytePixels(const Byte* luma, const Byte* pairs, Byte* out) {
    const Channels c = ConvertSixteen(luma, pairs);
    const __m128i evenBoddG = _mm_packus_epi16(c.evenB, c.oddG);
    const __m128i evenGoddR = _mm_packus_epi16(c.evenG, c.oddR);
    const __m128i evenRoddB = _mm_packus_epi16(c.evenR, c.oddB);
    const __m128i first = _mm_unpacklo_epi8(evenBoddG, evenGoddR);
    const __m128i third = _mm_unpackhi_epi8(evenBoddG, evenGoddR);
    const __m128i second = _mm_unpacklo_epi8(evenRoddB, _mm_unpackhi_epi64(evenRoddB, evenRoddB));
    const __m128i zero = _mm_setzero_si128();
    const __m128i firstTwo0 = _mm_unpacklo_epi16(first, second), firstTwo1 = _mm_unpackhi_epi16(first, second);
    const __m128i last0 = _mm_unpacklo_epi16(third, zero), last1 = _mm_unpackhi_epi16(third, zero);
    const __m128i pairs01 = _mm_unpacklo_epi32(firstTwo0, last0), pairs23 = _mm_unpackhi_epi32(firstTwo0, last0);
    const __m128i pairs45 = _mm_unpacklo_epi32(firstTwo1, last1), pairs67 = _mm_unpackhi_epi32(firstTwo1, last1);
    StoreLow8(out, pairs01);
    StoreHigh8(out + 6, pairs01);
    StoreLow8(out + 12, pairs23);
    StoreHigh8(out + 18, pairs23);
    StoreLow8(out + 24, pairs45);
    StoreHigh8(out + 30, pairs45);
    StoreLow8(out + 36, pairs67);
    const std::uint32_t four = std::uint32_t(_mm_cvtsi128_si32(_mm_srli_si128(pairs67, 8)));
    const std::uint16_t two = std::uint16_t(_mm_extract_epi16(third, 7));
    std::memcpy(out + 42, &four, 4);
    std::memcpy(out + 46, &two, 2);
}

void ConvertNv12Row(const Byte* luma, const Byte* pairs, std::int32_t count, Byte* out, int bytesPerPixel) {
    std::int32_t k = 0;
    if (bytesPerPixel == 4) {
        for (; k + 16 <= count; k += 16) ConvertToFourBytePixels(luma + k, pairs + k, out + 4 * std::size_t(k));
    } else {
        for (; k + 16 <= count; k += 16) ConvertToThreeBytePixels(luma + k, pairs + k, out + 3 * std::size_t(k));
    }
    // k is even: pixel k takes pair k / 2, at pairs + k.
    if (k < count) {
        kPlainRows.convertNv12Row(luma + k, pairs + k, count - k, out + std::size_t(k) * std::size_t(bytesPerPixel),
                                  bytesPerPixel);
    }
}

}  // namespace

void UseSse2Rows(RowKernels& rows) {
    if (kVectorLuma) rows.gatherBytes = GatherBytes;
    rows.gatherPairs = GatherPairs;
    rows.gatherSplitPairs = GatherSplitPairs;
    rows.gatherBytesAt = GatherBytesAt;
    rows.gatherPairsAt = GatherPairsAt;
    rows.gatherSplitPairsAt = GatherSplitPairsAt;
    rows.splitPairs = SplitPairs;
    rows.packPairs = PackPairs;
    rows.yuy2Groups = Yuy2GroupsRow;
    rows.convertNv12Row = ConvertNv12Row;
}

}  // namespace ScaleRows
