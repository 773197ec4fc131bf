// The AVX2 rows, for x86 and x86-64 builds: the whole-picture copy, split and pack, and the RGB
// conversion, 32 bytes a step. This file alone is compiled with AVX2 enabled, and its rows run
// only where the processor has AVX2 and the system keeps its state (kernels/scale_rows.cpp). The
// scaled gathers stay with the SSE2 rows: AVX2's gather instruction is no faster than the SSE2
// rows' loads and inserts on the processors measured.
//
// Nothing here may be an inline function or template that other files also define: the linker
// keeps one copy of such a function for the whole program, and this file's copy would carry AVX2
// instructions into code that runs on every processor. So everything lives in the anonymous
// namespace, and the headers give only types, kPlainRows and builtins (memcpy); the
// avx2_rows_symbols test checks the object file for any other symbol.
#include <immintrin.h>

#include <cstdint>
#include <cstring>

#include "kernels/scale_rows.h"

namespace ScaleRows {
namespace {

// The rows of the level below (SSE2), which take what the 32-byte steps leave of a row. Set
// once, while the levels' tables are built (UseAvx2Rows runs before UseAvx2StreamingRows); no
// initializer, so that it is never written after that by this file's static initialization.
RowKernels g_below;

VCAM_ALWAYS_INLINE __m256i Load(const Byte* in) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in));
}

// Ordinary stores, at any address.
struct CachedStores {
    static VCAM_ALWAYS_INLINE void Put(Byte* out, __m256i bytes) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), bytes);
    }
    static void Finish() {}
};

// Streaming stores: past the caches straight to memory, at 32-byte aligned addresses. Finish
// orders them before any later store (a sample is handed to another thread after it is written).
struct StreamingStores {
    static VCAM_ALWAYS_INLINE void Put(Byte* out, __m256i bytes) {
        _mm256_stream_si256(reinterpret_cast<__m256i*>(out), bytes);
    }
    static void Finish() { _mm_sfence(); }
};

// Bytes at out before the first 32-byte aligned address.
std::size_t Lead(const Byte* out) { return (32 - (std::uintptr_t(out) & 31)) & 31; }

// Each row in two parts: the wide steps from element k on (k puts the streaming stores' outputs
// on aligned addresses), and the streaming row, which does the leading elements with the rows
// below and falls back to ordinary stores where no k aligns every output.
template <class Stores>
void CopyFrom(Byte* out, const Byte* in, std::size_t count, std::size_t k) {
    for (; k + 64 <= count; k += 64) {
        const __m256i a = Load(in + k), b = Load(in + k + 32);
        Stores::Put(out + k, a);
        Stores::Put(out + k + 32, b);
    }
    for (; k + 32 <= count; k += 32) Stores::Put(out + k, Load(in + k));
    Stores::Finish();
    if (k < count) std::memcpy(out + k, in + k, count - k);
}

void CopyBytes(Byte* out, const Byte* in, std::size_t count) { CopyFrom<CachedStores>(out, in, count, 0); }

void StreamCopyBytes(Byte* out, const Byte* in, std::size_t count) {
    const std::size_t k = Lead(out);
    if (k >= count) {
        std::memcpy(out, in, count);
        return;
    }
    std::memcpy(out, in, k);
    CopyFrom<StreamingStores>(out, in, count, k);
}

// Thirty-two (U, V) pairs to 32 U and 32 V bytes from k on. The packs work within 128-bit
// halves, so the U bytes come out as pairs 0-7, 16-23, 8-15, 24-31 and one permute orders them.
template <class Stores>
void SplitFrom(Byte* u, Byte* v, const Byte* uv, std::size_t count, std::size_t k) {
    const __m256i low = _mm256_set1_epi16(0x00FF);
    const auto split = [&](std::size_t at) {
        const __m256i a = Load(uv + 2 * at), b = Load(uv + 2 * at + 32);
        const __m256i us = _mm256_packus_epi16(_mm256_and_si256(a, low), _mm256_and_si256(b, low));
        const __m256i vs = _mm256_packus_epi16(_mm256_srli_epi16(a, 8), _mm256_srli_epi16(b, 8));
        Stores::Put(u + at, _mm256_permute4x64_epi64(us, 0xD8));
        Stores::Put(v + at, _mm256_permute4x64_epi64(vs, 0xD8));
    };
    for (; k + 64 <= count; k += 64) {
        split(k);
        split(k + 32);
    }
    for (; k + 32 <= count; k += 32) split(k);
    Stores::Finish();
    if (k < count) g_below.splitPairs(u + k, v + k, uv + 2 * k, count - k);
}

void SplitPairs(Byte* u, Byte* v, const Byte* uv, std::size_t count) {
    SplitFrom<CachedStores>(u, v, uv, count, 0);
}

void StreamSplitPairs(Byte* u, Byte* v, const Byte* uv, std::size_t count) {
    // Both planes must reach alignment together (a whole picture's U and V planes do).
    const std::size_t k = Lead(u);
    if (k >= count || Lead(v) != k) {
        SplitPairs(u, v, uv, count);
        return;
    }
    if (k) g_below.splitPairs(u, v, uv, k);
    SplitFrom<StreamingStores>(u, v, uv, count, k);
}

// Groups (Y0, U, Y1, V) sixteen at a time from pair q on. The unpacks work within 128-bit
// halves: bytes 0-7 and 16-23 of each input go to the low half first, so that the low unpack
// gives groups 0-7 and the high one groups 8-15.
template <class Stores>
void PackFrom(Byte* out, const Byte* y, const Byte* uv, std::size_t pairs, std::size_t q) {
    for (; q + 16 <= pairs; q += 16) {
        const __m256i luma = _mm256_permute4x64_epi64(Load(y + 2 * q), 0xD8);
        const __m256i chroma = _mm256_permute4x64_epi64(Load(uv + 2 * q), 0xD8);
        Stores::Put(out + 4 * q, _mm256_unpacklo_epi8(luma, chroma));
        Stores::Put(out + 4 * q + 32, _mm256_unpackhi_epi8(luma, chroma));
    }
    Stores::Finish();
    if (q < pairs) g_below.packPairs(out + 4 * q, y + 2 * q, uv + 2 * q, pairs - q);
}

void PackPairs(Byte* out, const Byte* y, const Byte* uv, std::size_t pairs) {
    PackFrom<CachedStores>(out, y, uv, pairs, 0);
}

void StreamPackPairs(Byte* out, const Byte* y, const Byte* uv, std::size_t pairs) {
    // A group is 4 bytes: whole groups reach alignment only from an address that is a multiple of 4.
    const std::size_t lead = Lead(out);
    if (lead % 4 != 0 || lead / 4 >= pairs) {
        PackPairs(out, y, uv, pairs);
        return;
    }
    const std::size_t q = lead / 4;
    if (q) g_below.packPairs(out, y, uv, q);
    PackFrom<StreamingStores>(out, y, uv, pairs, q);
}

// RGB, 32 pixels a step, exactly as kernels/nv12_to_rgb.h converts them. With the constants of
// C = Y - 16, D = U - 128 and E = V - 128 folded in, each channel is floor((298 Y + K) / 256) for
// a K of the pixel's pair; 298 Y is even, so that is floor((149 Y + floor(K / 2)) / 128): one
// luma term for all three channels, plus one chroma term per pair and channel:
//   B = U + floor((149 Y - 8192 + 130 U - 27152) / 128)            516 = 256 + 260
//   G =     floor((149 Y - 8192 - 50 U - 104 V + 25584) / 128)
//   R =     floor((149 Y - 8192 + floor(409 V / 2) - 20304) / 128)
// The luma term and each chroma term lie within 16 signed bits, and each sum is added with
// signed saturation: a sum that saturates is one the clamp takes to 0 or 255 anyway, so the
// packs' clamp of the shifted sums gives the formula's bytes. (Blue's whole chroma term, 258 U,
// would not fit 16 bits together with its constant: one U is added after the shift.) A channel
// thus costs a saturating add and a shift per pixel, blue one add more.
//
// The even and the odd pixels go apart, one per 16-bit lane, so that lane m of either belongs to
// pair m and the chroma terms are computed once per pair. The products are byte multiply-adds of
// the samples with their top bit flipped (Y - 128 as a signed byte), whose unsigned coefficients
// reach 149; floor(409 V / 2) is the high half of 256 V times 409 * 128.
//
// The packs and unpacks work within 128-bit halves: each channel comes out as the bytes of the
// even pixels of a half, then those of its odd pixels.
struct Channels {
    __m256i b, g, r;
};

// The byte pair (even, odd) in every 16-bit lane: the coefficients of a byte multiply-add.
VCAM_ALWAYS_INLINE __m256i Bytes2(std::uint8_t even, std::uint8_t odd) {
    return _mm256_set1_epi16(short(std::uint16_t(even) | std::uint16_t(odd) << 8));
}

VCAM_ALWAYS_INLINE __m256i Words(short value) { return _mm256_set1_epi16(value); }

// x >> 7 (toward minus infinity).
VCAM_ALWAYS_INLINE __m256i Floor128(__m256i x) { return _mm256_srai_epi16(x, 7); }

// The channels of the 32 pixels whose luma bytes are y and whose 16 pairs are uv, in the same
// order of 4-byte groups (pixel 4d takes the pair at byte 4d of uv, whatever the order of d).
VCAM_ALWAYS_INLINE Channels ConvertThirtyTwo(__m256i y, __m256i uv) {
    const __m256i flip = _mm256_set1_epi8(char(0x80));
    const __m256i ys = _mm256_xor_si256(y, flip);
    const __m256i uvs = _mm256_xor_si256(uv, flip);
    // 149 Y - 8192 = 149 (Y - 128) + 10880, of the even and of the odd pixels.
    const __m256i evenLuma = _mm256_add_epi16(_mm256_maddubs_epi16(Bytes2(149, 0), ys), Words(10880));
    const __m256i oddLuma = _mm256_add_epi16(_mm256_maddubs_epi16(Bytes2(0, 149), ys), Words(10880));
    // Per pair: U; 130 U - 27152 = 130 (U - 128) - 10512; -50 U - 104 V + 25584 =
    // 5872 - (50 (U - 128) + 104 (V - 128)); floor(409 V / 2) - 20304.
    const __m256i u = _mm256_and_si256(uv, Words(0x00FF));
    const __m256i blue = _mm256_add_epi16(_mm256_maddubs_epi16(Bytes2(130, 0), uvs), Words(-10512));
    const __m256i green = _mm256_sub_epi16(Words(5872), _mm256_maddubs_epi16(Bytes2(50, 104), uvs));
    const __m256i red = _mm256_add_epi16(
        _mm256_mulhi_epu16(_mm256_and_si256(uv, Words(short(0xFF00))), Words(short(409 * 128))), Words(-20304));
    const auto channel = [&](__m256i chroma) {
        return _mm256_packus_epi16(Floor128(_mm256_adds_epi16(evenLuma, chroma)),
                                   Floor128(_mm256_adds_epi16(oddLuma, chroma)));
    };
    return {_mm256_packus_epi16(_mm256_add_epi16(Floor128(_mm256_adds_epi16(evenLuma, blue)), u),
                                _mm256_add_epi16(Floor128(_mm256_adds_epi16(oddLuma, blue)), u)),
            channel(green), channel(red)};
}

VCAM_ALWAYS_INLINE void Store(Byte* out, __m256i bytes) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), bytes);
}

// Thirty-two pixels as 128 bytes (B, G, R, 255). The samples are dealt out first: groups of four
// pixels (and their two pairs) 0, 2, 4, 6 to the low half and 1, 3, 5, 7 to the high one, so
// that the four registers the unpacks end with hold pixels 0-7, 8-15, 16-23 and 24-31 in order.
VCAM_ALWAYS_INLINE void ConvertToFourBytePixels(const Byte* luma, const Byte* pairs, Byte* out) {
    const __m256i deal = _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7);
    const Channels c =
        ConvertThirtyTwo(_mm256_permutevar8x32_epi32(Load(luma), deal), _mm256_permutevar8x32_epi32(Load(pairs), deal));
    // Each channel's bytes in pixel order within the halves, then (B, G) and (R, 255) words,
    // then the pixels.
    const __m256i order = _mm256_setr_epi8(0, 8, 1, 9, 2, 10, 3, 11, 4, 12, 5, 13, 6, 14, 7, 15,  //
                                           0, 8, 1, 9, 2, 10, 3, 11, 4, 12, 5, 13, 6, 14, 7, 15);
    const __m256i b = _mm256_shuffle_epi8(c.b, order), g = _mm256_shuffle_epi8(c.g, order);
    const __m256i r = _mm256_shuffle_epi8(c.r, order);
    const __m256i opaque = _mm256_set1_epi8(char(0xFF));
    const __m256i bg0 = _mm256_unpacklo_epi8(b, g), bg1 = _mm256_unpackhi_epi8(b, g);
    const __m256i rx0 = _mm256_unpacklo_epi8(r, opaque), rx1 = _mm256_unpackhi_epi8(r, opaque);
    Store(out, _mm256_unpacklo_epi16(bg0, rx0));
    Store(out + 32, _mm256_unpackhi_epi16(bg0, rx0));
    Store(out + 64, _mm256_unpacklo_epi16(bg1, rx1));
    Store(out + 96, _mm256_unpackhi_epi16(bg1, rx1));
}

// Thirty-two pixels as 96 bytes (B, G, R). The halves hold pixels 0-15 and 16-31 as loaded, and
// byte 3p + c of a half's 48 is channel c of its pixel p. As 3 is odd, p -> (3p + c) mod 16 is a
// permutation of a half's sixteen pixels: one byte shuffle per channel puts the bytes of each at
// the place they take within their 16-byte chunk, and the chunk k then takes each place from the
// one channel that owns it ((16k + place) mod 3), by two byte blends.
struct ThreeBytePlaces {
    constexpr ThreeBytePlaces() : shuffle(), green(), red() {
        for (int place = 0; place < 16; ++place) {
            for (int channel = 0; channel < 3; ++channel) {
                // 11 * 3 = 1 (mod 16): the pixel whose channel lands here.
                const int pixel = (11 * (place - channel + 16)) % 16;
                shuffle[channel][place] = std::int8_t(pixel % 2 == 0 ? pixel / 2 : 8 + pixel / 2);
            }
            for (int k = 0; k < 3; ++k) {
                green[k][place] = (16 * k + place) % 3 == 1 ? -1 : 0;
                red[k][place] = (16 * k + place) % 3 == 2 ? -1 : 0;
            }
        }
    }
    std::int8_t shuffle[3][16];  // of the bytes in the channels' order: even pixels, then odd
    std::int8_t green[3][16];    // the places of chunk k that green, and red, owns
    std::int8_t red[3][16];
};
constexpr ThreeBytePlaces kThreeBytePlaces;

VCAM_ALWAYS_INLINE __m256i BothHalves(const std::int8_t* bytes) {
    return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes)));
}

VCAM_ALWAYS_INLINE void ConvertToThreeBytePixels(const Byte* luma, const Byte* pairs, Byte* out) {
    const Channels c = ConvertThirtyTwo(Load(luma), Load(pairs));
    const ThreeBytePlaces& t = kThreeBytePlaces;
    const __m256i b = _mm256_shuffle_epi8(c.b, BothHalves(t.shuffle[0]));
    const __m256i g = _mm256_shuffle_epi8(c.g, BothHalves(t.shuffle[1]));
    const __m256i r = _mm256_shuffle_epi8(c.r, BothHalves(t.shuffle[2]));
    __m256i chunks[3];
    for (int k = 0; k < 3; ++k) {
        chunks[k] = _mm256_blendv_epi8(_mm256_blendv_epi8(b, g, BothHalves(t.green[k])), r, BothHalves(t.red[k]));
    }
    // Chunks 0-2 of the low half, then of the high one.
    Store(out, _mm256_permute2x128_si256(chunks[0], chunks[1], 0x20));
    Store(out + 32, _mm256_permute2x128_si256(chunks[2], chunks[0], 0x30));
    Store(out + 64, _mm256_permute2x128_si256(chunks[1], chunks[2], 0x31));
}

void ConvertNv12Row(const Byte* luma, const Byte* pairs, std::int32_t count, Byte* out, int bytesPerPixel) {
    std::int32_t k = 0;
    if (bytesPerPixel == 4) {
        for (; k + 32 <= count; k += 32) ConvertToFourBytePixels(luma + k, pairs + k, out + 4 * std::size_t(k));
    } else {
        for (; k + 32 <= count; k += 32) ConvertToThreeBytePixels(luma + k, pairs + k, out + 3 * std::size_t(k));
    }
    // k is even: pixel k takes pair k / 2, at pairs + k.
    if (k < count) {
        g_below.convertNv12Row(luma + k, pairs + k, count - k, out + std::size_t(k) * std::size_t(bytesPerPixel),
                               bytesPerPixel);
    }
}

}  // namespace

void UseAvx2Rows(RowKernels& rows) {
    g_below = rows;
    rows.copyBytes = CopyBytes;
    rows.splitPairs = SplitPairs;
    rows.packPairs = PackPairs;
    rows.convertNv12Row = ConvertNv12Row;
}

void UseAvx2StreamingRows(RowKernels& rows) {
    rows.copyBytes = StreamCopyBytes;
    rows.splitPairs = StreamSplitPairs;
    rows.packPairs = StreamPackPairs;
}

}  // namespace ScaleRows
