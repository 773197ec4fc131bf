#include "camera/nv12_to_rgb.h"

#include <cstring>

// SSE2, as for the scaler; VCAM_SCALER_NO_SIMD builds the plain kernel alone (tested against the
// same reference).
#if defined(__SSE2__) && !defined(VCAM_SCALER_NO_SIMD)
#include <emmintrin.h>
#define VCAM_RGB_SSE2 1
#endif

namespace {

using Byte = std::uint8_t;

inline Byte Clamp(int value) { return Byte(value < 0 ? 0 : (value > 255 ? 255 : value)); }

inline void PutPixel(Byte* out, int y, int u, int v, int bytesPerPixel) {
    const int c = 298 * (y - 16) + 128;
    const int d = u - 128;
    const int e = v - 128;
    out[0] = Clamp((c + 516 * d) >> 8);
    out[1] = Clamp((c - 100 * d - 208 * e) >> 8);
    out[2] = Clamp((c + 409 * e) >> 8);
    if (bytesPerPixel == 4) out[3] = 255;
}

#ifdef VCAM_RGB_SSE2
// Sixteen pixels in 16-bit lanes, their even and their odd pixels apart, so that lane m of either
// belongs to pair m and the chroma terms are computed once per pair. The multiple of 256 in each
// product comes out of the floor exactly (floor((256 a + x) / 256) = a + floor(x / 256)), and
// what stays inside fits 16 bits whatever the samples:
//   R = C + E  + ((42 C + 153 E + 128) >> 8)               298 = 256 + 42, 409 = 256 + 153
//   G = C - E  + ((42 C - 100 D + 48 E + 128) >> 8)        -208 = -256 + 48
//   B = C + 2D + ((42 C + 4 D + 128) >> 8)                 516 = 512 + 4
struct SixteenPixels {
    __m128i evenC, oddC;        // C of pixels 0, 2, ..., 14 and 1, 3, ..., 15
    __m128i evenLuma, oddLuma;  // 42 C + 128 of the same pixels
};

// One channel of sixteen pixels as bytes in pixel order, clamped to 0..255: whole is the part
// outside the floor (per pair), inside the chroma term inside it.
inline __m128i Channel(const SixteenPixels& p, __m128i whole, __m128i inside) {
    const __m128i even = _mm_add_epi16(_mm_add_epi16(p.evenC, whole), _mm_srai_epi16(_mm_add_epi16(p.evenLuma, inside), 8));
    const __m128i odd = _mm_add_epi16(_mm_add_epi16(p.oddC, whole), _mm_srai_epi16(_mm_add_epi16(p.oddLuma, inside), 8));
    const __m128i packed = _mm_packus_epi16(even, odd);  // even pixels in bytes 0..7, odd in 8..15
    return _mm_unpacklo_epi8(packed, _mm_srli_si128(packed, 8));
}

// Four pixels (B, G, R, X) in, their twelve bytes (B, G, R) at the bottom of the register out,
// zeros above: first each 64-bit half packs its two pixels into six bytes, then the upper six
// bytes move down next to the lower six.
inline __m128i PackThreeBytePixels(__m128i pixels) {
    const __m128i even = _mm_and_si128(pixels, _mm_set_epi32(0, 0x00FFFFFF, 0, 0x00FFFFFF));
    const __m128i odd = _mm_srli_epi64(_mm_and_si128(pixels, _mm_set_epi32(0x00FFFFFF, 0, 0x00FFFFFF, 0)), 8);
    const __m128i halves = _mm_or_si128(even, odd);  // bytes 0..5 and 8..13
    const __m128i low = _mm_set_epi32(0, 0, 0x0000FFFF, -1);   // bytes 0..5
    const __m128i high = _mm_set_epi32(0, -1, -65536, 0);  // bytes 6..11
    return _mm_or_si128(_mm_and_si128(halves, low), _mm_and_si128(_mm_srli_si128(halves, 2), high));
}

// Sixteen pixels (four registers of B, G, R, X) as 48 bytes in three stores.
inline void StoreThreeBytePixels(Byte* out, const __m128i quads[4]) {
    const __m128i a = PackThreeBytePixels(quads[0]), b = PackThreeBytePixels(quads[1]);
    const __m128i c = PackThreeBytePixels(quads[2]), d = PackThreeBytePixels(quads[3]);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_or_si128(a, _mm_slli_si128(b, 12)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), _mm_or_si128(_mm_srli_si128(b, 4), _mm_slli_si128(c, 8)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 32), _mm_or_si128(_mm_srli_si128(c, 8), _mm_slli_si128(d, 4)));
}

// Sixteen pixels from luma + k and pairs + k (k even); gives how many were converted.
std::int32_t ConvertSixteens(const Byte* luma, const Byte* pairs, std::int32_t count, Byte* out, int bytesPerPixel) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i low = _mm_set1_epi16(0x00FF);
    const __m128i sixteen = _mm_set1_epi16(16);
    const __m128i half = _mm_set1_epi16(128);
    const __m128i opaque = _mm_set1_epi8(char(0xFF));
    std::int32_t k = 0;
    for (; k + 16 <= count; k += 16) {
        const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(luma + k));
        const __m128i uv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pairs + k));
        SixteenPixels p;
        p.evenC = _mm_sub_epi16(_mm_and_si128(y, low), sixteen);
        p.oddC = _mm_sub_epi16(_mm_srli_epi16(y, 8), sixteen);
        p.evenLuma = _mm_add_epi16(_mm_mullo_epi16(p.evenC, _mm_set1_epi16(42)), half);
        p.oddLuma = _mm_add_epi16(_mm_mullo_epi16(p.oddC, _mm_set1_epi16(42)), half);
        const __m128i d = _mm_sub_epi16(_mm_and_si128(uv, low), half);
        const __m128i e = _mm_sub_epi16(_mm_srli_epi16(uv, 8), half);
        const __m128i b = Channel(p, _mm_add_epi16(d, d), _mm_slli_epi16(d, 2));
        const __m128i g = Channel(p, _mm_sub_epi16(zero, e),
                                  _mm_add_epi16(_mm_mullo_epi16(d, _mm_set1_epi16(-100)), _mm_mullo_epi16(e, _mm_set1_epi16(48))));
        const __m128i r = Channel(p, e, _mm_mullo_epi16(e, _mm_set1_epi16(153)));
        const __m128i bgLow = _mm_unpacklo_epi8(b, g), bgHigh = _mm_unpackhi_epi8(b, g);
        const __m128i rxLow = _mm_unpacklo_epi8(r, opaque), rxHigh = _mm_unpackhi_epi8(r, opaque);
        const __m128i quads[4] = {_mm_unpacklo_epi16(bgLow, rxLow), _mm_unpackhi_epi16(bgLow, rxLow),
                                  _mm_unpacklo_epi16(bgHigh, rxHigh), _mm_unpackhi_epi16(bgHigh, rxHigh)};
        Byte* at = out + std::size_t(k) * std::size_t(bytesPerPixel);
        if (bytesPerPixel == 4) {
            for (int q = 0; q < 4; ++q) _mm_storeu_si128(reinterpret_cast<__m128i*>(at + 16 * q), quads[q]);
        } else {
            StoreThreeBytePixels(at, quads);
        }
    }
    return k;
}
#endif

}  // namespace

std::size_t RgbRowBytes(int bytesPerPixel, std::int32_t width) {
    if (width <= 0 || (bytesPerPixel != 3 && bytesPerPixel != 4)) return 0;
    return (std::size_t(width) * std::size_t(bytesPerPixel) + 3) & ~std::size_t(3);
}

void ConvertNv12Row(const std::uint8_t* luma, const std::uint8_t* pairs, std::int32_t count,
                    std::uint8_t* out, int bytesPerPixel) {
    if (count <= 0 || (bytesPerPixel != 3 && bytesPerPixel != 4)) return;
    std::int32_t k = 0;
#ifdef VCAM_RGB_SSE2
    k = ConvertSixteens(luma, pairs, count, out, bytesPerPixel);
#endif
    for (; k < count; ++k) {
        const Byte* pair = pairs + 2 * std::size_t(k / 2);
        PutPixel(out + std::size_t(k) * std::size_t(bytesPerPixel), luma[k], pair[0], pair[1], bytesPerPixel);
    }
}
