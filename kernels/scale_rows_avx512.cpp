// The AVX-512 rows, for x86 and x86-64 builds: the RGB conversion, 64 pixels a step. This file
// alone is compiled with AVX-512 (F, BW and VBMI) enabled, and its rows run only where the
// processor has those and the system keeps the ZMM state (kernels/scale_rows.cpp); every other
// row stays the level's below.
//
// The arithmetic is the AVX2 row's (kernels/scale_rows_avx2.cpp), on registers twice as wide.
// What changes is the layout: the byte permutes of two tables (VBMI) take any of 128 bytes to
// any place, so the channels go to their places in the pixels in two steps instead of the AVX2
// row's chains of in-lane unpacks and shuffles.
//
// Nothing here may be an inline function or template that other files also define (see the
// AVX2 rows): everything lives in the anonymous namespace, and the avx512_rows_symbols test
// checks the object file for any other symbol.
#include <immintrin.h>

#include <cstdint>

#include "kernels/scale_rows.h"

namespace ScaleRows {
namespace {

// The rows of the level below, which take what the 64-pixel steps leave of a row. Set once, while
// the levels' tables are built; no initializer, so that this file's static initialization never
// writes it after that.
RowKernels g_below;

VCAM_ALWAYS_INLINE __m512i Load(const void* in) { return _mm512_loadu_si512(in); }
VCAM_ALWAYS_INLINE void Store(Byte* out, __m512i bytes) { _mm512_storeu_si512(out, bytes); }

// The byte pair (even, odd) in every 16-bit lane: the coefficients of a byte multiply-add.
VCAM_ALWAYS_INLINE __m512i Bytes2(std::uint8_t even, std::uint8_t odd) {
    return _mm512_set1_epi16(short(std::uint16_t(even) | std::uint16_t(odd) << 8));
}

VCAM_ALWAYS_INLINE __m512i Words(short value) { return _mm512_set1_epi16(value); }

VCAM_ALWAYS_INLINE __m512i Floor128(__m512i x) { return _mm512_srai_epi16(x, 7); }

// The clamped channels of 64 pixels, each as the packs leave it: per 128-bit lane (16 pixels,
// 8 pairs), the bytes of the even pixels, then those of the odd ones.
struct Channels {
    __m512i b, g, r;
};

// The AVX2 row's sums (one luma term 149 Y - 8192 for the three channels, a chroma term per pair
// and channel beside it within 16 signed bits, saturating adds), on 64 pixels.
VCAM_ALWAYS_INLINE Channels ConvertSixtyFour(const Byte* luma, const Byte* pairs) {
    const __m512i flip = _mm512_set1_epi8(char(0x80));
    const __m512i uv = Load(pairs);
    const __m512i ys = _mm512_xor_si512(Load(luma), flip);
    const __m512i uvs = _mm512_xor_si512(uv, flip);
    const __m512i evenLuma = _mm512_add_epi16(_mm512_maddubs_epi16(Bytes2(149, 0), ys), Words(10880));
    const __m512i oddLuma = _mm512_add_epi16(_mm512_maddubs_epi16(Bytes2(0, 149), ys), Words(10880));
    const __m512i u = _mm512_and_si512(uv, Words(0x00FF));
    const __m512i blue = _mm512_add_epi16(_mm512_maddubs_epi16(Bytes2(130, 0), uvs), Words(-10512));
    const __m512i green = _mm512_sub_epi16(Words(5872), _mm512_maddubs_epi16(Bytes2(50, 104), uvs));
    const __m512i red = _mm512_add_epi16(
        _mm512_mulhi_epu16(_mm512_and_si512(uv, Words(short(0xFF00))), Words(short(409 * 128))), Words(-20304));
    const auto channel = [&](__m512i chroma) {
        return _mm512_packus_epi16(Floor128(_mm512_adds_epi16(evenLuma, chroma)),
                                   Floor128(_mm512_adds_epi16(oddLuma, chroma)));
    };
    return {_mm512_packus_epi16(_mm512_add_epi16(Floor128(_mm512_adds_epi16(evenLuma, blue)), u),
                                _mm512_add_epi16(Floor128(_mm512_adds_epi16(oddLuma, blue)), u)),
            channel(green), channel(red)};
}

// Where a channel register holds pixel p (0-63): lane p / 16, the even pixels first.
constexpr int PlaceOf(int pixel) {
    const int q = pixel % 16;
    return 16 * (pixel / 16) + (q % 2 == 0 ? q / 2 : 8 + q / 2);
}

// The permutes' indices: a byte below 64 takes that byte of the first table, one from 64 on
// byte (index - 64) of the second.
//
// RGB32: the (B, G) words of 32 pixels from blue and green, and their (R, 255) words from red
// and a register of 255s, placed so that the in-lane word unpacks of the two give 16 pixels in
// order each: lane l's words 0-3 are pixels 4l .. 4l + 3 of the first 16 (the low unpack), its
// words 4-7 pixels 4l .. 4l + 3 of the next 16 (the high unpack).
//
// RGB24: byte 3p + c of the 192 is channel c of pixel p. The first permute takes blue and green
// to their places in 64-byte chunk k, the second (of that and red) keeps them and adds red.
struct PixelPlaces {
    constexpr PixelPlaces() : bg(), rx(), bgChunk(), rChunk() {
        for (int half = 0; half < 2; ++half) {
            for (int i = 0; i < 64; ++i) {
                const int lane = i / 16, word = (i % 16) / 2;
                const int pixel = 32 * half + (word < 4 ? 4 * lane + word : 16 + 4 * lane + word - 4);
                bg[half][i] = std::uint8_t(PlaceOf(pixel) + (i % 2 == 0 ? 0 : 64));
                rx[half][i] = std::uint8_t(i % 2 == 0 ? PlaceOf(pixel) : 64);
            }
        }
        for (int k = 0; k < 3; ++k) {
            for (int i = 0; i < 64; ++i) {
                const int byte = 64 * k + i, pixel = byte / 3, channel = byte % 3;
                bgChunk[k][i] = std::uint8_t(channel == 2 ? 0 : PlaceOf(pixel) + 64 * channel);
                rChunk[k][i] = std::uint8_t(channel == 2 ? 64 + PlaceOf(pixel) : i);
            }
        }
    }
    std::uint8_t bg[2][64];
    std::uint8_t rx[2][64];
    std::uint8_t bgChunk[3][64];
    std::uint8_t rChunk[3][64];
};
constexpr PixelPlaces kPlaces;

VCAM_ALWAYS_INLINE void ConvertToFourBytePixels(const Byte* luma, const Byte* pairs, Byte* out) {
    const Channels c = ConvertSixtyFour(luma, pairs);
    const __m512i opaque = _mm512_set1_epi8(char(0xFF));
    for (int half = 0; half < 2; ++half) {
        const __m512i bg = _mm512_permutex2var_epi8(c.b, Load(kPlaces.bg[half]), c.g);
        const __m512i rx = _mm512_permutex2var_epi8(c.r, Load(kPlaces.rx[half]), opaque);
        Store(out + 128 * half, _mm512_unpacklo_epi16(bg, rx));
        Store(out + 128 * half + 64, _mm512_unpackhi_epi16(bg, rx));
    }
}

VCAM_ALWAYS_INLINE void ConvertToThreeBytePixels(const Byte* luma, const Byte* pairs, Byte* out) {
    const Channels c = ConvertSixtyFour(luma, pairs);
    for (int k = 0; k < 3; ++k) {
        const __m512i bg = _mm512_permutex2var_epi8(c.b, Load(kPlaces.bgChunk[k]), c.g);
        Store(out + 64 * k, _mm512_permutex2var_epi8(bg, Load(kPlaces.rChunk[k]), c.r));
    }
}

void ConvertNv12Row(const Byte* luma, const Byte* pairs, std::int32_t count, Byte* out, int bytesPerPixel) {
    std::int32_t k = 0;
    if (bytesPerPixel == 4) {
        for (; k + 64 <= count; k += 64) ConvertToFourBytePixels(luma + k, pairs + k, out + 4 * std::size_t(k));
    } else {
        for (; k + 64 <= count; k += 64) ConvertToThreeBytePixels(luma + k, pairs + k, out + 3 * std::size_t(k));
    }
    // k is even: pixel k takes pair k / 2, at pairs + k.
    if (k < count) {
        g_below.convertNv12Row(luma + k, pairs + k, count - k, out + std::size_t(k) * std::size_t(bytesPerPixel),
                               bytesPerPixel);
    }
}

}  // namespace

void UseAvx512Rows(RowKernels& rows) {
    g_below = rows;
    rows.convertNv12Row = ConvertNv12Row;
}

}  // namespace ScaleRows
