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
// Two 16-bit coefficients as one 32-bit lane: (low, high) multiplies a lane pair (a, b) of
// _mm_madd_epi16 into low * a + high * b.
constexpr int Coefficients(int low, int high) {
    return int(std::uint32_t(std::uint16_t(low)) | std::uint32_t(std::uint16_t(high)) << 16);
}

// One colour channel of eight pixels as 16-bit values: (luma term + chroma term of the pixel's
// pair) >> 8, the luma terms in two halves of four pixels, the chroma terms one per pair.
inline __m128i Channel(__m128i lumaLow, __m128i lumaHigh, __m128i perPair) {
    const __m128i low = _mm_srai_epi32(_mm_add_epi32(lumaLow, _mm_unpacklo_epi32(perPair, perPair)), 8);
    const __m128i high = _mm_srai_epi32(_mm_add_epi32(lumaHigh, _mm_unpackhi_epi32(perPair, perPair)), 8);
    return _mm_packs_epi32(low, high);  // every value fits in 16 bits: nothing saturates here
}

struct EightPixels {
    __m128i b, g, r;  // 16-bit values, not yet clamped
};

// y: eight luma values, uv: four (U, V) pairs, all as 16-bit lanes. The products are formed in
// 32 bits exactly as the per-pixel formula forms them.
inline EightPixels ConvertEight(__m128i y, __m128i uv) {
    const __m128i c = _mm_sub_epi16(y, _mm_set1_epi16(16));
    const __m128i de = _mm_sub_epi16(uv, _mm_set1_epi16(128));
    const __m128i one = _mm_set1_epi16(1);
    const __m128i luma = _mm_set1_epi32(Coefficients(298, 128));  // (C, 1): 298 C + 128
    const __m128i lumaLow = _mm_madd_epi16(_mm_unpacklo_epi16(c, one), luma);
    const __m128i lumaHigh = _mm_madd_epi16(_mm_unpackhi_epi16(c, one), luma);
    EightPixels p;
    p.b = Channel(lumaLow, lumaHigh, _mm_madd_epi16(de, _mm_set1_epi32(Coefficients(516, 0))));
    p.g = Channel(lumaLow, lumaHigh, _mm_madd_epi16(de, _mm_set1_epi32(Coefficients(-100, -208))));
    p.r = Channel(lumaLow, lumaHigh, _mm_madd_epi16(de, _mm_set1_epi32(Coefficients(0, 409))));
    return p;
}

// Four pixels (B, G, R, X) to three bytes each, as four overlapping 4-byte stores: each store's
// last byte is the next pixel's first, which a later store writes. Writes 13 bytes.
inline void StoreThreeBytePixels(Byte* out, __m128i pixels) {
    for (int k = 0; k < 4; ++k) {
        const std::uint32_t word = std::uint32_t(_mm_cvtsi128_si32(pixels));
        std::memcpy(out + 3 * k, &word, 4);
        pixels = _mm_srli_si128(pixels, 4);
    }
}

// Sixteen pixels from luma + k and pairs + k (k even); gives how many were converted.
std::int32_t ConvertSixteens(const Byte* luma, const Byte* pairs, std::int32_t count, Byte* out, int bytesPerPixel) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i opaque = _mm_set1_epi8(char(0xFF));
    // A three-byte store spills one byte, which only a following pixel may take.
    const std::int32_t room = bytesPerPixel == 3 ? count - 1 : count;
    std::int32_t k = 0;
    for (; k + 16 <= room; k += 16) {
        const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(luma + k));
        const __m128i uv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pairs + k));
        const EightPixels first = ConvertEight(_mm_unpacklo_epi8(y, zero), _mm_unpacklo_epi8(uv, zero));
        const EightPixels second = ConvertEight(_mm_unpackhi_epi8(y, zero), _mm_unpackhi_epi8(uv, zero));
        const __m128i b = _mm_packus_epi16(first.b, second.b);  // clamps to 0..255
        const __m128i g = _mm_packus_epi16(first.g, second.g);
        const __m128i r = _mm_packus_epi16(first.r, second.r);
        const __m128i bgLow = _mm_unpacklo_epi8(b, g), bgHigh = _mm_unpackhi_epi8(b, g);
        const __m128i rxLow = _mm_unpacklo_epi8(r, opaque), rxHigh = _mm_unpackhi_epi8(r, opaque);
        const __m128i quads[4] = {_mm_unpacklo_epi16(bgLow, rxLow), _mm_unpackhi_epi16(bgLow, rxLow),
                                  _mm_unpacklo_epi16(bgHigh, rxHigh), _mm_unpackhi_epi16(bgHigh, rxHigh)};
        Byte* at = out + std::size_t(k) * std::size_t(bytesPerPixel);
        for (int q = 0; q < 4; ++q) {
            if (bytesPerPixel == 4) {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(at + 16 * q), quads[q]);
            } else {
                StoreThreeBytePixels(at + 12 * q, quads[q]);
            }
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
