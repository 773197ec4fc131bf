#include "camera/frame_scaler.h"

#include <algorithm>
#include <cstring>

// SSE2 is present on every x86 and x86-64 Windows host; VCAM_SCALER_NO_SIMD builds the plain
// C++ kernels only (the tests build the scaler both ways and compare both with the same rules).
#if defined(__SSE2__) && !defined(VCAM_SCALER_NO_SIMD)
#include <emmintrin.h>
#define VCAM_SCALER_SSE2 1
#endif

namespace {

using Byte = std::uint8_t;

constexpr Byte kNeutralPair[2] = {128, 128};
constexpr std::uint64_t kMaxAddressable = PTRDIFF_MAX;

// The positions floor(k * num / den) for k = 0, 1, 2, ..., stepped with the quotient and
// remainder of num / den: one division per plane, none per pixel, and exactly the truncated
// values. A divisor of 0 or below gives position 0 for every k.
struct Stepper {
    Stepper(std::int32_t num, std::int32_t den)
        : num(den > 0 ? std::uint32_t(num) : 0u),
          den(den > 0 ? std::uint32_t(den) : 1u),
          quotient(this->num / this->den),
          remainder(this->num % this->den) {}

    bool IsIdentity() const { return quotient == 1 && remainder == 0; }

    // How many of the first `count` positions are at most `last`.
    std::int32_t CountUpTo(std::int32_t last, std::int32_t count) const {
        if (num == 0) return count;
        const std::uint64_t within = ((std::uint64_t(last) + 1) * den - 1) / num + 1;
        return std::int32_t(std::min<std::uint64_t>(within, std::uint64_t(count)));
    }

    std::uint32_t num, den, quotient, remainder;
};

struct Position {
    void Advance(const Stepper& s) {
        value += s.quotient;
        rest += s.remainder;  // both below den <= 2^31 - 1: no overflow
        if (rest >= s.den) {
            rest -= s.den;
            ++value;
        }
    }
    std::size_t value = 0;
    std::uint32_t rest = 0;
};

// The NV12 chroma plane of the source. A source narrower or shorter than 2 pixels has none; it
// is then read as a single neutral pair.
struct ChromaPlane {
    ChromaPlane(const Byte* source, std::int32_t width, std::int32_t height) {
        if (width / 2 > 0 && height / 2 > 0) {
            base = source + std::size_t(width) * std::size_t(height);
            stride = std::size_t(width);
            pairs = width / 2;
            rows = height / 2;
        }
    }
    const Byte* Row(std::size_t row) const {
        return base + std::min<std::size_t>(row, std::size_t(rows - 1)) * stride;
    }
    const Byte* base = kNeutralPair;
    std::size_t stride = 0;
    std::int32_t pairs = 1;
    std::int32_t rows = 1;
};

// ---- row kernels -------------------------------------------------------------------------

// (U, V) pairs to separate U and V bytes.
void SplitPairs(Byte* u, Byte* v, const Byte* uv, std::size_t count) {
    std::size_t k = 0;
#ifdef VCAM_SCALER_SSE2
    const __m128i low = _mm_set1_epi16(0x00FF);
    for (; k + 16 <= count; k += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(uv + 2 * k));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(uv + 2 * k + 16));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(u + k),
                         _mm_packus_epi16(_mm_and_si128(a, low), _mm_and_si128(b, low)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(v + k),
                         _mm_packus_epi16(_mm_srli_epi16(a, 8), _mm_srli_epi16(b, 8)));
    }
#endif
    for (; k < count; ++k) {
        u[k] = uv[2 * k];
        v[k] = uv[2 * k + 1];
    }
}

// `pairs` groups (Y0, U, Y1, V) from 2 * pairs luma bytes and as many chroma bytes.
void PackPairs(Byte* out, const Byte* y, const Byte* uv, std::size_t pairs) {
    std::size_t q = 0;
#ifdef VCAM_SCALER_SSE2
    for (; q + 16 <= pairs; q += 16) {
        const __m128i y0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y + 2 * q));
        const __m128i y1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y + 2 * q + 16));
        const __m128i c0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(uv + 2 * q));
        const __m128i c1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(uv + 2 * q + 16));
        __m128i* o = reinterpret_cast<__m128i*>(out + 4 * q);
        _mm_storeu_si128(o + 0, _mm_unpacklo_epi8(y0, c0));
        _mm_storeu_si128(o + 1, _mm_unpackhi_epi8(y0, c0));
        _mm_storeu_si128(o + 2, _mm_unpacklo_epi8(y1, c1));
        _mm_storeu_si128(o + 3, _mm_unpackhi_epi8(y1, c1));
    }
#endif
    for (; q < pairs; ++q) {
        out[4 * q + 0] = y[2 * q];
        out[4 * q + 1] = uv[2 * q];
        out[4 * q + 2] = y[2 * q + 1];
        out[4 * q + 3] = uv[2 * q + 1];
    }
}

// One luma row: count samples at the stepped columns.
void SampleLumaRow(Byte* out, const Byte* row, std::int32_t count, const Stepper& columns) {
    if (columns.IsIdentity()) {
        std::memcpy(out, row, std::size_t(count));
        return;
    }
    Position x;
    for (std::int32_t j = 0; j < count; ++j) {
        out[j] = row[x.value];
        x.Advance(columns);
    }
}

// One NV12 chroma row: count pairs at the stepped pair positions; pairs past `within` repeat the
// row's last pair.
void SamplePairRow(Byte* out, const Byte* row, std::int32_t count, std::int32_t within,
                   std::int32_t lastPair, const Stepper& pairs) {
    std::int32_t p = 0;
    if (pairs.IsIdentity()) {
        std::memcpy(out, row, std::size_t(within) * 2);
        p = within;
    } else {
        Position x;
        for (; p < within; ++p) {
            std::memcpy(out + 2 * p, row + 2 * x.value, 2);
            x.Advance(pairs);
        }
    }
    for (; p < count; ++p) std::memcpy(out + 2 * p, row + 2 * std::size_t(lastPair), 2);
}

// One I420 chroma row: as SamplePairRow, with U and V going to their own planes.
void SplitPairRow(Byte* u, Byte* v, const Byte* row, std::int32_t count, std::int32_t within,
                  std::int32_t lastPair, const Stepper& pairs) {
    std::int32_t p = 0;
    if (pairs.IsIdentity()) {
        SplitPairs(u, v, row, std::size_t(within));
        p = within;
    } else {
        Position x;
        for (; p < within; ++p) {
            u[p] = row[2 * x.value];
            v[p] = row[2 * x.value + 1];
            x.Advance(pairs);
        }
    }
    for (; p < count; ++p) {
        u[p] = row[2 * std::size_t(lastPair)];
        v[p] = row[2 * std::size_t(lastPair) + 1];
    }
}

// What one YUY2 target row samples: luma columns (sw / dw), pairs ((sw / 2) / (dw / 2)).
struct Yuy2Columns {
    Stepper luma;
    Stepper pairs;
    std::int32_t width;       // target pixels per row
    std::int32_t pairsWithin;  // leading pair indices (j / 2) that stay inside the source row
    std::int32_t lastPair;
    bool packed;  // even width, both steps 1:1 and all pairs inside: a plain pack
};

// One YUY2 row. startsOnV: the U/V selector is 1 at the row's first pixel (odd width, odd row).
void SampleYuy2Row(Byte* out, const Byte* y, const Byte* uv, const Yuy2Columns& c,
                   bool startsOnV) {
    const std::int32_t groups = c.width / 2;
    if (!startsOnV && c.width % 2 == 0) {
        if (c.packed) {
            PackPairs(out, y, uv, std::size_t(groups));
            return;
        }
        Position x;
        Position pair;
        for (std::int32_t q = 0; q < groups; ++q) {
            const Byte* chroma = uv + 2 * (q < c.pairsWithin ? pair.value : std::size_t(c.lastPair));
            out[4 * q + 0] = y[x.value];
            out[4 * q + 1] = chroma[0];
            x.Advance(c.luma);
            out[4 * q + 2] = y[x.value];
            out[4 * q + 3] = chroma[1];
            x.Advance(c.luma);
            pair.Advance(c.pairs);
        }
        return;
    }
    // Odd widths: the selector runs on across rows, and the last pixel's pair index is
    // width / 2, one past the pairs a row of the target has.
    Position x;
    Position pair;
    unsigned selector = startsOnV ? 1u : 0u;
    for (std::int32_t j = 0; j < c.width; ++j) {
        const std::int32_t index = j / 2;
        const std::size_t p = index < c.pairsWithin ? pair.value : std::size_t(c.lastPair);
        out[2 * j] = y[x.value];
        out[2 * j + 1] = uv[2 * p + selector];
        selector ^= 1u;
        x.Advance(c.luma);
        if (j % 2 == 1) pair.Advance(c.pairs);
    }
}

// ---- whole pictures ----------------------------------------------------------------------

struct Sizes {
    std::int32_t sw, sh, dw, dh;
};

void SampleLumaPlane(Byte* out, const Byte* luma, const Sizes& s) {
    const Stepper rows(s.sh, s.dh);
    const Stepper columns(s.sw, s.dw);
    Position r;
    for (std::int32_t i = 0; i < s.dh; ++i) {
        SampleLumaRow(out + std::size_t(i) * std::size_t(s.dw), luma + r.value * std::size_t(s.sw),
                      s.dw, columns);
        r.Advance(rows);
    }
}

// NV12 (u == nullptr: pairs stay interleaved at out) or I420 (U plane at out, V plane at v).
void SampleChromaPlanes(Byte* out, Byte* v, const ChromaPlane& uv, const Sizes& s) {
    const std::int32_t rowsOut = s.dh / 2;
    const std::int32_t pairsOut = s.dw / 2;
    const Stepper rows(s.sh, s.dh);
    const Stepper pairs(s.sw, s.dw);
    const std::int32_t within = pairs.CountUpTo(uv.pairs - 1, pairsOut);
    Position r;
    for (std::int32_t k = 0; k < rowsOut; ++k) {
        const std::size_t offset = std::size_t(k) * std::size_t(pairsOut);
        if (v) {
            SplitPairRow(out + offset, v + offset, uv.Row(r.value), pairsOut, within, uv.pairs - 1,
                         pairs);
        } else {
            SamplePairRow(out + 2 * offset, uv.Row(r.value), pairsOut, within, uv.pairs - 1, pairs);
        }
        r.Advance(rows);
    }
}

void SampleYuy2(Byte* out, const Byte* luma, const ChromaPlane& uv, const Sizes& s) {
    const std::int32_t sourcePairs = s.sw / 2;
    const std::int32_t halfWidth = s.dw / 2;
    Yuy2Columns c{Stepper(s.sw, s.dw), Stepper(sourcePairs, halfWidth), s.dw, 0, uv.pairs - 1,
                  false};
    // Pair indices run 0 .. dw / 2 (the last only for odd widths).
    c.pairsWithin = c.pairs.CountUpTo(uv.pairs - 1, halfWidth + 1);
    c.packed = s.dw % 2 == 0 && c.luma.IsIdentity() && c.pairs.IsIdentity() &&
               c.pairsWithin >= halfWidth;

    const Stepper rows(s.sh, s.dh);
    const Stepper chromaRows(s.sh / 2, s.dh / 2);
    Position r;
    Position chromaRow;
    const std::size_t rowBytes = std::size_t(s.dw) * 2;
    for (std::int32_t i = 0; i < s.dh; ++i) {
        const bool startsOnV = (s.dw % 2 == 1) && (i % 2 == 1);
        SampleYuy2Row(out + std::size_t(i) * rowBytes, luma + r.value * std::size_t(s.sw),
                      uv.Row(chromaRow.value), c, startsOnV);
        r.Advance(rows);
        if (i % 2 == 1) chromaRow.Advance(chromaRows);
    }
}

// Equal, even sizes: whole-plane copies, the same bytes as sampling at 1:1.
void CopyEqualSize(ScaleMode mode, Byte* out, const Byte* source, std::int32_t w, std::int32_t h) {
    const std::size_t n = std::size_t(w) * std::size_t(h);
    switch (mode) {
        case ScaleMode::Nv12:
            std::memcpy(out, source, n + n / 2);
            return;
        case ScaleMode::I420:
            std::memcpy(out, source, n);
            SplitPairs(out + n, out + n + n / 4, source + n, n / 4);
            return;
        case ScaleMode::Yuy2:
            for (std::int32_t r = 0; r < h; ++r) {
                PackPairs(out + std::size_t(r) * std::size_t(w) * 2, source + std::size_t(r) * std::size_t(w),
                          source + n + std::size_t(r / 2) * std::size_t(w), std::size_t(w / 2));
            }
            return;
    }
}

}  // namespace

void SetScaleSpec(ScaleSpec& spec, ScaleMode mode, std::int32_t targetWidth,
                  std::int32_t targetHeight, std::int32_t sourceWidth, std::int32_t sourceHeight) {
    spec.mode = mode;
    spec.sourceWidth = sourceWidth;
    spec.sourceHeight = sourceHeight;
    spec.targetWidth = targetWidth;
    spec.targetHeight = targetHeight;
}

std::size_t ScaleTargetBytes(ScaleMode mode, std::int32_t width, std::int32_t height) {
    if (width <= 0 || height <= 0) return 0;
    const std::uint64_t w = std::uint64_t(width);
    const std::uint64_t h = std::uint64_t(height);
    std::uint64_t bytes = 0;
    switch (mode) {
        case ScaleMode::Nv12: bytes = w * h + (h / 2) * (w / 2) * 2; break;
        case ScaleMode::I420: bytes = w * h + 2 * (w / 2) * (h / 2); break;
        case ScaleMode::Yuy2: bytes = w * h * 2; break;
        default: return 0;
    }
    return bytes <= kMaxAddressable ? std::size_t(bytes) : 0;
}

std::size_t ScaleTargetBytes(const ScaleSpec& spec) {
    return ScaleTargetBytes(spec.mode, spec.targetWidth, spec.targetHeight);
}

std::size_t ScaleSourceBytes(std::int32_t width, std::int32_t height) {
    if (width <= 0 || height <= 0) return 0;
    const std::uint64_t bytes = std::uint64_t(width) * std::uint64_t(height) * 3 / 2;
    return bytes <= kMaxAddressable ? std::size_t(bytes) : 0;
}

void ScaleFrame(const ScaleSpec& spec, std::uint8_t* destination, const std::uint8_t* source) {
    if (!destination || !source || ScaleTargetBytes(spec) == 0 ||
        ScaleSourceBytes(spec.sourceWidth, spec.sourceHeight) == 0) {
        return;
    }
    const Sizes s{spec.sourceWidth, spec.sourceHeight, spec.targetWidth, spec.targetHeight};
    if (s.sw == s.dw && s.sh == s.dh && s.sw % 2 == 0 && s.sh % 2 == 0) {
        CopyEqualSize(spec.mode, destination, source, s.sw, s.sh);
        return;
    }
    const ChromaPlane uv(source, s.sw, s.sh);
    const std::size_t n = std::size_t(s.dw) * std::size_t(s.dh);
    switch (spec.mode) {
        case ScaleMode::Nv12:
            SampleLumaPlane(destination, source, s);
            SampleChromaPlanes(destination + n, nullptr, uv, s);
            return;
        case ScaleMode::I420: {
            const std::size_t planeBytes = std::size_t(s.dw / 2) * std::size_t(s.dh / 2);
            SampleLumaPlane(destination, source, s);
            SampleChromaPlanes(destination + n, destination + n + planeBytes, uv, s);
            return;
        }
        case ScaleMode::Yuy2:
            SampleYuy2(destination, source, uv, s);
            return;
    }
}
