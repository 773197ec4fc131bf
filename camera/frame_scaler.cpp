#include "camera/frame_scaler.h"

#include <algorithm>
#include <cstring>

#include "camera/nv12_to_rgb.h"

// SSE2 is present on every x86 and x86-64 Windows host; VCAM_SCALER_NO_SIMD builds the plain
// C++ kernels only (the tests build the scaler both ways and compare both with the same rules).
#if defined(__SSE2__) && !defined(VCAM_SCALER_NO_SIMD)
#include <emmintrin.h>
#define VCAM_SCALER_SSE2 1
// Luma rows: with seven registers the 32-bit build does best assembling sixteen samples into
// one vector store (about 1.6x its byte stores); the 64-bit build does best with byte stores.
#if defined(__i386__)
#define VCAM_SCALER_VECTOR_LUMA 1
#endif
#endif

// The per-pixel helpers must melt into their loops; some compilers' cost models (the mingw-w64
// ones among them) would otherwise leave them as calls with the walker in memory.
#if defined(__GNUC__)
#define VCAM_ALWAYS_INLINE inline __attribute__((always_inline))
#else
#define VCAM_ALWAYS_INLINE inline
#endif

namespace {

using Byte = std::uint8_t;

constexpr Byte kNeutralPair[2] = {128, 128};
constexpr std::uint64_t kMaxAddressable = PTRDIFF_MAX;

// The positions floor(k * num / den) for k = 0, 1, 2, ...: one division per plane, none per
// pixel, and exactly the truncated values. A divisor of 0 or below gives position 0 for every k.
struct Stepper {
    Stepper(std::int32_t num, std::int32_t den)
        : num(den > 0 ? std::uint32_t(num) : 0u),
          den(den > 0 ? std::uint32_t(den) : 1u),
          quotient(this->num / this->den),
          remainder(this->num % this->den),
          fixedStep(this->den <= kFixedPointLimit
                        ? ((std::uint64_t(this->num) << 32) + this->den - 1) / this->den
                        : 0) {}

    bool IsIdentity() const { return quotient == 1 && remainder == 0; }

    // How many of the first `count` positions are at most `last`.
    std::int32_t CountUpTo(std::int32_t last, std::int32_t count) const {
        if (num == 0) return count;
        const std::uint64_t within = ((std::uint64_t(last) + 1) * den - 1) / num + 1;
        return std::int32_t(std::min<std::uint64_t>(within, std::uint64_t(count)));
    }

    // 32.32 fixed point with the step rounded up: k * step accumulates an error below k, which
    // stays under 2^32 / den (the least distance from a fractional k * num / den to the next
    // integer) while k <= den <= 65536, so (k * step) >> 32 is exactly floor(k * num / den).
    static constexpr std::uint32_t kFixedPointLimit = 65536;

    std::uint32_t num, den, quotient, remainder;
    std::uint64_t fixedStep;  // 0 where den is too large for the fixed-point walk
};

// Stepped with quotient and remainder: exact for any size.
struct Position {
    VCAM_ALWAYS_INLINE void Advance(const Stepper& s) {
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

// The two ways of walking the positions along a row; Next() gives the current position and
// moves on. The fixed-point walk keeps the 32.32 accumulator as two 32-bit halves, an add and an
// add-with-carry per position, and serves every target up to 65536 pixels wide; the remainder
// walk serves the rest.
struct FixedWalk {
    explicit FixedWalk(const Stepper& s)
        : whole(std::uint32_t(s.fixedStep >> 32)), part(std::uint32_t(s.fixedStep)) {}
    VCAM_ALWAYS_INLINE std::size_t Next() {
        const std::size_t current = position;
        fraction += part;
        position += whole + (fraction < part ? 1u : 0u);
        return current;
    }
    std::uint32_t position = 0;
    std::uint32_t fraction = 0;
    std::uint32_t whole;
    std::uint32_t part;
};

struct RemainderWalk {
    explicit RemainderWalk(const Stepper& s) : stepper(&s) {}
    VCAM_ALWAYS_INLINE std::size_t Next() {
        const std::size_t current = position.value;
        position.Advance(*stepper);
        return current;
    }
    const Stepper* stepper;
    Position position;
};

template <class Kernel>
VCAM_ALWAYS_INLINE void Walk(const Stepper& s, Kernel&& kernel) {
    if (s.fixedStep != 0 || s.num == 0) {
        kernel(FixedWalk(s));
    } else {
        kernel(RemainderWalk(s));
    }
}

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

#ifdef VCAM_SCALER_SSE2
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
#endif

// One row's gathers. Each works on a local copy of the walker: a byte store may alias anything,
// so state reached through a reference would be reloaded after every store.
template <class W>
VCAM_ALWAYS_INLINE void GatherRow(Byte* out, const Byte* row, std::int32_t count, W& walk) {
    W x = walk;
    std::int32_t j = 0;
#ifdef VCAM_SCALER_VECTOR_LUMA
    for (; j + 16 <= count; j += 16) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + j), GatherSixteenBytes(row, x));
    }
#endif
    for (; j + 4 <= count; j += 4) {
        out[j + 0] = row[x.Next()];
        out[j + 1] = row[x.Next()];
        out[j + 2] = row[x.Next()];
        out[j + 3] = row[x.Next()];
    }
    for (; j < count; ++j) out[j] = row[x.Next()];
    walk = x;
}

template <class W>
VCAM_ALWAYS_INLINE void GatherPairRow(Byte* out, const Byte* row, std::int32_t count, W& walk) {
    W x = walk;
    std::int32_t p = 0;
#ifdef VCAM_SCALER_SSE2
    for (; p + 8 <= count; p += 8) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * p), GatherEightPairs(row, x));
    }
#endif
    for (; p < count; ++p) std::memcpy(out + 2 * p, row + 2 * x.Next(), 2);
    walk = x;
}

template <class W>
VCAM_ALWAYS_INLINE void GatherSplitRow(Byte* u, Byte* v, const Byte* row, std::int32_t count, W& walk) {
    W x = walk;
    std::int32_t p = 0;
#ifdef VCAM_SCALER_SSE2
    const __m128i low = _mm_set1_epi16(0x00FF);
    for (; p + 16 <= count; p += 16) {
        const __m128i a = GatherEightPairs(row, x);
        const __m128i b = GatherEightPairs(row, x);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(u + p),
                         _mm_packus_epi16(_mm_and_si128(a, low), _mm_and_si128(b, low)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(v + p),
                         _mm_packus_epi16(_mm_srli_epi16(a, 8), _mm_srli_epi16(b, 8)));
    }
#endif
    for (; p < count; ++p) {
        const Byte* pair = row + 2 * x.Next();
        u[p] = pair[0];
        v[p] = pair[1];
    }
    walk = x;
}

// `run` target rows of `stride` bytes that share one source row. One row is gathered straight
// into the target; more are gathered a piece at a time into a small buffer on the stack and
// copied to each row, so the target is still only written, never read back.
constexpr std::int32_t kPieceBytes = 1024;

// Splits `count` elements into pieces of at most `perPiece`; gather(piece, n) fills the stack
// piece with the next n, store(piece, first, n) copies it out to every row.
template <class Gather, class Store>
void InPieces(std::int32_t count, std::int32_t perPiece, Gather gather, Store store) {
    Byte piece[kPieceBytes];
    for (std::int32_t first = 0; first < count; first += perPiece) {
        const std::int32_t n = std::min(perPiece, count - first);
        gather(piece, n);
        store(piece, first, n);
    }
}

template <class W>
void GatherBytes(Byte* out, std::size_t stride, std::int32_t run, const Byte* row,
                 std::int32_t count, W x) {
    if (run == 1) {
        GatherRow(out, row, count, x);
        return;
    }
    InPieces(
        count, kPieceBytes, [&](Byte* piece, std::int32_t n) { GatherRow(piece, row, n, x); },
        [&](const Byte* piece, std::int32_t first, std::int32_t n) {
            for (std::int32_t r = 0; r < run; ++r) std::memcpy(out + r * stride + first, piece, std::size_t(n));
        });
}

template <class W>
void GatherPairs(Byte* out, std::size_t stride, std::int32_t run, const Byte* row,
                 std::int32_t count, W x) {
    if (run == 1) {
        GatherPairRow(out, row, count, x);
        return;
    }
    InPieces(
        count, kPieceBytes / 2, [&](Byte* piece, std::int32_t n) { GatherPairRow(piece, row, n, x); },
        [&](const Byte* piece, std::int32_t first, std::int32_t n) {
            for (std::int32_t r = 0; r < run; ++r) {
                std::memcpy(out + r * stride + 2 * first, piece, 2 * std::size_t(n));
            }
        });
}

template <class W>
void GatherSplitPairs(Byte* u, Byte* v, std::size_t stride, std::int32_t run, const Byte* row,
                      std::int32_t count, W x) {
    if (run == 1) {
        GatherSplitRow(u, v, row, count, x);
        return;
    }
    // U bytes in the piece's first half, V bytes in its second.
    constexpr std::int32_t kHalf = kPieceBytes / 2;
    InPieces(
        count, kHalf, [&](Byte* piece, std::int32_t n) { GatherSplitRow(piece, piece + kHalf, row, n, x); },
        [&](const Byte* piece, std::int32_t first, std::int32_t n) {
            for (std::int32_t r = 0; r < run; ++r) {
                std::memcpy(u + r * stride + first, piece, std::size_t(n));
                std::memcpy(v + r * stride + first, piece + kHalf, std::size_t(n));
            }
        });
}

// Luma for `run` target rows from one source row.
void SampleLumaRows(Byte* out, std::size_t stride, std::int32_t run, const Byte* row,
                    std::int32_t count, const Stepper& columns) {
    if (columns.IsIdentity()) {
        for (std::int32_t r = 0; r < run; ++r) std::memcpy(out + r * stride, row, std::size_t(count));
        return;
    }
    Walk(columns, [=](auto x) { GatherBytes(out, stride, run, row, count, x); });
}

// NV12 chroma for `run` target rows from one source chroma row: count pairs, of which those
// past `within` repeat the row's last pair.
void SamplePairRows(Byte* out, std::size_t stride, std::int32_t run, const Byte* row,
                    std::int32_t count, std::int32_t within, std::int32_t lastPair,
                    const Stepper& pairs) {
    if (pairs.IsIdentity()) {
        for (std::int32_t r = 0; r < run; ++r) std::memcpy(out + r * stride, row, std::size_t(within) * 2);
    } else {
        Walk(pairs, [=](auto x) { GatherPairs(out, stride, run, row, within, x); });
    }
    for (std::int32_t r = 0; r < run; ++r) {
        for (std::int32_t p = within; p < count; ++p) {
            std::memcpy(out + r * stride + 2 * p, row + 2 * std::size_t(lastPair), 2);
        }
    }
}

// I420 chroma: as SamplePairRows, with U and V going to their own planes.
void SplitPairRows(Byte* u, Byte* v, std::size_t stride, std::int32_t run, const Byte* row,
                   std::int32_t count, std::int32_t within, std::int32_t lastPair,
                   const Stepper& pairs) {
    if (pairs.IsIdentity()) {
        for (std::int32_t r = 0; r < run; ++r) SplitPairs(u + r * stride, v + r * stride, row, std::size_t(within));
    } else {
        Walk(pairs, [=](auto x) { GatherSplitPairs(u, v, stride, run, row, within, x); });
    }
    for (std::int32_t r = 0; r < run; ++r) {
        for (std::int32_t p = within; p < count; ++p) {
            u[r * stride + p] = row[2 * std::size_t(lastPair)];
            v[r * stride + p] = row[2 * std::size_t(lastPair) + 1];
        }
    }
}

// What one YUY2 target row samples: luma columns (sw / dw), pairs ((sw / 2) / (dw / 2)).
struct Yuy2Columns {
    Stepper luma;
    Stepper pairs;
    std::int32_t width;        // target pixels per row
    std::int32_t pairsWithin;  // leading pair indices (j / 2) that stay inside the source row
    std::int32_t lastPair;
    bool packed;  // even width, both steps 1:1 and all pairs inside: a plain pack
};

// One group (Y0, U, Y1, V).
VCAM_ALWAYS_INLINE void PutGroup(Byte* out, Byte y0, const Byte* pair, Byte y1) {
    out[0] = y0;
    out[1] = pair[0];
    out[2] = y1;
    out[3] = pair[1];
}

// An even-width YUY2 row pair 2m, 2m + 1: both rows take the same chroma, so each pair is
// gathered once; the luma rows a and b may be the same source row. out1 is null when the
// picture ends after row 2m. The first `within` groups take the stepped pairs, the rest the
// row's last pair.
template <class LumaWalk, class PairWalk>
VCAM_ALWAYS_INLINE void SampleYuy2Groups(Byte* out0, Byte* out1, const Byte* a, const Byte* b, const Byte* uv,
                      std::int32_t groups, std::int32_t within, std::size_t lastPair, LumaWalk x,
                      PairWalk pair) {
    std::int32_t q = 0;
#ifdef VCAM_SCALER_SSE2
    for (; q + 8 <= within; q += 8) {
        const __m128i chroma = GatherEightPairs(uv, pair);
        LumaWalk xb = x;
        const __m128i la = GatherSixteenBytes(a, x);
        __m128i* o = reinterpret_cast<__m128i*>(out0 + 4 * q);
        _mm_storeu_si128(o, _mm_unpacklo_epi8(la, chroma));
        _mm_storeu_si128(o + 1, _mm_unpackhi_epi8(la, chroma));
        if (out1) {
            const __m128i lb = a == b ? la : GatherSixteenBytes(b, xb);
            o = reinterpret_cast<__m128i*>(out1 + 4 * q);
            _mm_storeu_si128(o, _mm_unpacklo_epi8(lb, chroma));
            _mm_storeu_si128(o + 1, _mm_unpackhi_epi8(lb, chroma));
        }
    }
#endif
    for (; q < groups; ++q) {
        const Byte* p = uv + 2 * (q < within ? pair.Next() : lastPair);
        const std::size_t x0 = x.Next();
        const std::size_t x1 = x.Next();
        PutGroup(out0 + 4 * q, a[x0], p, a[x1]);
        if (out1) PutGroup(out1 + 4 * q, b[x0], p, b[x1]);
    }
}

void SampleYuy2RowPair(Byte* out0, Byte* out1, const Byte* a, const Byte* b, const Byte* uv,
                       const Yuy2Columns& c) {
    const std::int32_t groups = c.width / 2;
    if (c.packed) {
        PackPairs(out0, a, uv, std::size_t(groups));
        if (out1) PackPairs(out1, b, uv, std::size_t(groups));
        return;
    }
    const std::int32_t within = std::min(c.pairsWithin, groups);
    const std::size_t lastPair = std::size_t(c.lastPair);
    Walk(c.luma, [=, &c](auto x) {
        Walk(c.pairs, [=](auto pair) {
            SampleYuy2Groups(out0, out1, a, b, uv, groups, within, lastPair, x, pair);
        });
    });
}

// One odd-width YUY2 row. The U/V selector runs on across rows (startsOnV: it is 1 at the
// row's first pixel), and the last pixel's pair index is width / 2, one past the pairs a row
// of the target has.
void SampleOddYuy2Row(Byte* out, const Byte* y, const Byte* uv, const Yuy2Columns& c,
                      bool startsOnV) {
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

// Runs of target rows with the same source row are sampled once and stored to each row.
template <class Rows>
void ForEachRun(std::int32_t count, const Stepper& rows, Rows&& sample) {
    Position r;
    for (std::int32_t i = 0; i < count;) {
        const std::size_t source = r.value;
        std::int32_t run = 0;
        do {
            ++run;
            r.Advance(rows);
        } while (i + run < count && r.value == source);
        sample(i, run, source);
        i += run;
    }
}

void SampleLumaPlane(Byte* out, const Byte* luma, const Sizes& s) {
    const Stepper columns(s.sw, s.dw);
    const std::size_t stride = std::size_t(s.dw);
    ForEachRun(s.dh, Stepper(s.sh, s.dh), [&](std::int32_t i, std::int32_t run, std::size_t source) {
        SampleLumaRows(out + std::size_t(i) * stride, stride, run, luma + source * std::size_t(s.sw),
                       s.dw, columns);
    });
}

// NV12 (v == nullptr: pairs stay interleaved at out) or I420 (U plane at out, V plane at v).
void SampleChromaPlanes(Byte* out, Byte* v, const ChromaPlane& uv, const Sizes& s) {
    const std::int32_t pairsOut = s.dw / 2;
    const Stepper pairs(s.sw, s.dw);
    const std::int32_t within = pairs.CountUpTo(uv.pairs - 1, pairsOut);
    const std::size_t stride = std::size_t(pairsOut) * (v ? 1 : 2);
    ForEachRun(s.dh / 2, Stepper(s.sh, s.dh), [&](std::int32_t k, std::int32_t run, std::size_t source) {
        const std::size_t offset = std::size_t(k) * stride;
        if (v) {
            SplitPairRows(out + offset, v + offset, stride, run, uv.Row(source), pairsOut, within,
                          uv.pairs - 1, pairs);
        } else {
            SamplePairRows(out + offset, stride, run, uv.Row(source), pairsOut, within, uv.pairs - 1,
                           pairs);
        }
    });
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
    // Rows 2m and 2m + 1 share chroma row ((2m / 2) * (sh / 2)) / (dh / 2).
    for (std::int32_t i = 0; i < s.dh; i += 2) {
        Byte* out0 = out + std::size_t(i) * rowBytes;
        Byte* out1 = i + 1 < s.dh ? out0 + rowBytes : nullptr;
        const Byte* a = luma + r.value * std::size_t(s.sw);
        r.Advance(rows);
        const Byte* b = luma + r.value * std::size_t(s.sw);
        r.Advance(rows);
        const Byte* chroma = uv.Row(chromaRow.value);
        chromaRow.Advance(chromaRows);
        if (s.dw % 2 == 0) {
            SampleYuy2RowPair(out0, out1, a, b, chroma, c);
        } else {
            SampleOddYuy2Row(out0, a, chroma, c, false);
            if (out1) SampleOddYuy2Row(out1, b, chroma, c, true);
        }
    }
}

// RGB: each target row is sampled into small pieces (luma bytes and the pairs of its pixels) on
// the stack and converted from there; rows that read the same source rows are converted once and
// stored to each. Equal widths with every pair inside the source convert straight from it.
constexpr std::int32_t kRgbPiece = 256;  // target pixels at a time; even, so pieces start on a pair

void SampleRgb(Byte* out, const Byte* luma, const ChromaPlane& uv, const Sizes& s, int bytesPerPixel) {
    const std::size_t stride = RgbRowBytes(bytesPerPixel, s.dw);
    const std::size_t pixelBytes = std::size_t(s.dw) * std::size_t(bytesPerPixel);
    const auto rowAt = [&](std::int32_t i) { return out + std::size_t(s.dh - 1 - i) * stride; };  // bottom up
    // Pixel j takes pair j / 2, which is pair ((j / 2) * sw) / dw of the source: the luma columns'
    // steps over the pair indices.
    const Stepper columns(s.sw, s.dw);
    const std::int32_t pairsPerRow = (s.dw + 1) / 2;
    const std::int32_t within = columns.CountUpTo(uv.pairs - 1, pairsPerRow);
    const std::size_t lastPair = std::size_t(uv.pairs - 1);
    const bool direct = columns.IsIdentity() && within == pairsPerRow;
    const Stepper rows(s.sh, s.dh);

    Walk(columns, [&](auto start) {
        Position lumaRow;
        Position chromaRow;  // ((i / 2) * sh) / dh
        for (std::int32_t i = 0; i < s.dh;) {
            const std::size_t y = lumaRow.value;
            const std::size_t c = chromaRow.value;
            std::int32_t run = 0;
            do {
                lumaRow.Advance(rows);
                if ((i + run) % 2 == 1) chromaRow.Advance(rows);
                ++run;
            } while (i + run < s.dh && lumaRow.value == y && chromaRow.value == c);

            const Byte* source = luma + y * std::size_t(s.sw);
            const Byte* chroma = uv.Row(c);
            auto x = start;
            auto pair = start;
            for (std::int32_t first = 0; first < s.dw; first += kRgbPiece) {
                const std::int32_t n = std::min(kRgbPiece, s.dw - first);
                Byte lumaPiece[kRgbPiece];
                Byte pairPiece[kRgbPiece];
                const Byte* ys = source + first;
                const Byte* pairs = chroma + first;  // pair first / 2
                if (!direct) {
                    GatherRow(lumaPiece, source, n, x);
                    const std::int32_t count = (n + 1) / 2;
                    const std::int32_t stepped = std::max(0, std::min(within - first / 2, count));
                    GatherPairRow(pairPiece, chroma, stepped, pair);
                    for (std::int32_t q = stepped; q < count; ++q) std::memcpy(pairPiece + 2 * q, chroma + 2 * lastPair, 2);
                    ys = lumaPiece;
                    pairs = pairPiece;
                }
                const std::size_t offset = std::size_t(first) * std::size_t(bytesPerPixel);
                if (run == 1) {
                    ConvertNv12Row(ys, pairs, n, rowAt(i) + offset, bytesPerPixel);
                } else {
                    Byte converted[kRgbPiece * 4];
                    ConvertNv12Row(ys, pairs, n, converted, bytesPerPixel);
                    for (std::int32_t r = 0; r < run; ++r) {
                        std::memcpy(rowAt(i + r) + offset, converted, std::size_t(n) * std::size_t(bytesPerPixel));
                    }
                }
            }
            for (std::int32_t r = 0; r < run; ++r) std::memset(rowAt(i + r) + pixelBytes, 0, stride - pixelBytes);
            i += run;
        }
    });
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
        case ScaleMode::Rgb24:
        case ScaleMode::Rgb32:
            return;  // converted, not copied: SampleRgb
    }
}

}  // namespace

std::size_t ScaleTargetBytes(ScaleMode mode, std::int32_t width, std::int32_t height) {
    if (width <= 0 || height <= 0) return 0;
    const std::uint64_t w = std::uint64_t(width);
    const std::uint64_t h = std::uint64_t(height);
    std::uint64_t bytes = 0;
    switch (mode) {
        case ScaleMode::Nv12: bytes = w * h + (h / 2) * (w / 2) * 2; break;
        case ScaleMode::I420: bytes = w * h + 2 * (w / 2) * (h / 2); break;
        case ScaleMode::Yuy2: bytes = w * h * 2; break;
        case ScaleMode::Rgb24: bytes = ((w * 3 + 3) & ~std::uint64_t(3)) * h; break;
        case ScaleMode::Rgb32: bytes = w * 4 * h; break;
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
    if (spec.mode == ScaleMode::Rgb24 || spec.mode == ScaleMode::Rgb32) {
        SampleRgb(destination, source, ChromaPlane(source, s.sw, s.sh), s, spec.mode == ScaleMode::Rgb24 ? 3 : 4);
        return;
    }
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
        case ScaleMode::Rgb24:
        case ScaleMode::Rgb32:
            return;  // handled above
    }
}
