// The plain C++ rows: the reference of every other level, and the tails of their rows.
#include <cstring>

#include "kernels/scale_rows.h"

namespace ScaleRows {
namespace {

// Rests on memcpy, so source and destination must not overlap.
void CopyBytes(Byte* out, const Byte* in, std::size_t count) { std::memcpy(out, in, count); }

// The rows' bodies over any walker (a walk along the row, or a column table); each returns the
// walker where it stopped.
template <class W>
VCAM_ALWAYS_INLINE W GatherBytesOver(Byte* out, const Byte* row, std::int32_t count, W x) {
    std::int32_t j = 0;
    // Four outputs a turn, the rest one by one: for a count of 10, two turns write 0-7 and the
    // loop below writes 8 and 9. Each Next() has its own statement, so the walker's steps stay in
    // output order.
    for (; j + 4 <= count; j += 4) {
        out[j + 0] = row[x.Next()];
        out[j + 1] = row[x.Next()];
        out[j + 2] = row[x.Next()];
        out[j + 3] = row[x.Next()];
    }
    for (; j < count; ++j) out[j] = row[x.Next()];
    return x;
}

template <class W>
VCAM_ALWAYS_INLINE W GatherPairsOver(Byte* out, const Byte* row, std::int32_t count, W x) {
    // The walker counts pairs, not bytes: pair 5 is read from bytes 10 and 11.
    for (std::int32_t p = 0; p < count; ++p) std::memcpy(out + 2 * p, row + 2 * x.Next(), 2);
    return x;
}

template <class W>
VCAM_ALWAYS_INLINE W GatherSplitPairsOver(Byte* u, Byte* v, const Byte* row, std::int32_t count, W x) {
    for (std::int32_t p = 0; p < count; ++p) {
        const Byte* pair = row + 2 * x.Next();
        u[p] = pair[0];
        v[p] = pair[1];
    }
    return x;
}

void GatherBytes(Byte* out, const Byte* row, std::int32_t count, const Stepper& step, RowWalk& walk) {
    // The generic lambda compiles the body for whichever walker type OnWalk passes. The walker
    // comes by value, so returning it is what reports the position reached.
    OnWalk(step, walk, [=](auto x) { return GatherBytesOver(out, row, count, x); });
}

void GatherPairs(Byte* out, const Byte* row, std::int32_t count, const Stepper& step, RowWalk& walk) {
    OnWalk(step, walk, [=](auto x) { return GatherPairsOver(out, row, count, x); });
}

void GatherSplitPairs(Byte* u, Byte* v, const Byte* row, std::int32_t count, const Stepper& step,
                      RowWalk& walk) {
    OnWalk(step, walk, [=](auto x) { return GatherSplitPairsOver(u, v, row, count, x); });
}

void GatherBytesAt(Byte* out, const Byte* row, const std::uint32_t* at, std::int32_t count) {
    // The stopped walker is dropped: each call starts at the head of its table, with no position
    // to carry on.
    GatherBytesOver(out, row, count, TableWalk{at});
}

void GatherPairsAt(Byte* out, const Byte* row, const std::uint32_t* at, std::int32_t count) {
    GatherPairsOver(out, row, count, TableWalk{at});
}

void GatherSplitPairsAt(Byte* u, Byte* v, const Byte* row, const std::uint32_t* at, std::int32_t count) {
    GatherSplitPairsOver(u, v, row, count, TableWalk{at});
}

void SplitPairs(Byte* u, Byte* v, const Byte* uv, std::size_t count) {
    for (std::size_t k = 0; k < count; ++k) {
        u[k] = uv[2 * k];
        v[k] = uv[2 * k + 1];
    }
}

// One group (Y0, U, Y1, V).
VCAM_ALWAYS_INLINE void PutGroup(Byte* out, Byte y0, const Byte* pair, Byte y1) {
    out[0] = y0;
    out[1] = pair[0];
    out[2] = y1;
    out[3] = pair[1];
}

// Counts groups, each taking two luma samples and one chroma pair and filling four bytes.
void PackPairs(Byte* out, const Byte* y, const Byte* uv, std::size_t pairs) {
    for (std::size_t q = 0; q < pairs; ++q) PutGroup(out + 4 * q, y[2 * q], uv + 2 * q, y[2 * q + 1]);
}

// The job by value: a byte store may alias anything reached through a reference.
template <class LumaWalk, class PairWalk>
VCAM_ALWAYS_INLINE void Yuy2GroupsWith(const Yuy2Groups g, LumaWalk x, PairWalk pair) {
    for (std::int32_t q = 0; q < g.groups; ++q) {
        // The pair walker moves only for groups below `within`; later ones repeat lastPair. With 5
        // groups and `within` 3, groups 3 and 4 both use it.
        const Byte* p = g.uv + 2 * (q < g.within ? pair.Next() : g.lastPair);
        // Two statements fix the order of the steps; as arguments of one call they could run in
        // either order and swap the two luma samples.
        const std::size_t x0 = x.Next();
        const std::size_t x1 = x.Next();
        PutGroup(g.out0 + 4 * q, g.a[x0], p, g.a[x1]);
        // A null out1 means one output row. The second row takes its luma from b at the same
        // columns and shares the first row's chroma pair.
        if (g.out1) PutGroup(g.out1 + 4 * q, g.b[x0], p, g.b[x1]);
    }
}

// Both walks come by value, so the caller's positions stay where they were. The nested OnWalk
// calls settle both walker types before the loop starts, and the lambdas can return their walkers
// unmoved because Yuy2GroupsWith advances copies.
void Yuy2GroupsRow(const Yuy2Groups& job, RowWalk luma, RowWalk pairs) {
    OnWalk(*job.luma, luma, [&](auto x) {
        OnWalk(*job.pairs, pairs, [&](auto pair) {
            Yuy2GroupsWith(job, x, pair);
            return pair;
        });
        return x;
    });
}

// Works pixel by pixel, so the width may be odd and the chroma may begin with either byte of a
// pair. Width 3 gives Y0 U0 Y1 V0 Y2 U1, or with startsOnV Y0 V0 Y1 U0 Y2 V1.
void OddYuy2Row(Byte* out, const Byte* y, const Byte* uv, const Yuy2Columns& c, bool startsOnV) {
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
        // Moves on after the second pixel of each two, so both take their chroma from one pair.
        if (j % 2 == 1) pair.Advance(c.pairs);
    }
}

// Without the limits the narrowing to a byte would wrap, turning 298 into 42.
inline Byte Clamp(int value) { return Byte(value < 0 ? 0 : (value > 255 ? 255 : value)); }

void ConvertNv12Row(const Byte* luma, const Byte* pairs, std::int32_t count, Byte* out, int bytesPerPixel) {
    for (std::int32_t k = 0; k < count; ++k) {
        // Two neighbouring pixels share a pair, so the row has to begin on the first pixel of one;
        // an odd count uses its last pair for a single pixel.
        const Byte* pair = pairs + 2 * std::size_t(k / 2);
        Byte* pixel = out + std::size_t(k) * std::size_t(bytesPerPixel);
        // Fixed point with 8 fraction bits, the 128 rounding to nearest. With neutral chroma (128,
        // 128), luma 16 gives 128 >> 8 = 0 and luma 235 gives 65390 >> 8 = 255.
        const int c = 298 * (luma[k] - 16) + 128;
        const int d = pair[0] - 128;
        const int e = pair[1] - 128;
        pixel[0] = Clamp((c + 516 * d) >> 8);
        pixel[1] = Clamp((c - 100 * d - 208 * e) >> 8);
        pixel[2] = Clamp((c + 409 * e) >> 8);
        // At three bytes a pixel this write would land on the next pixel, or past the row's end
        // after the last one.
        if (bytesPerPixel == 4) pixel[3] = 255;
    }
}

// Not for use in place: the second half would read bytes already overwritten.
void MirrorBytes(Byte* out, const Byte* in, std::size_t count) {
    for (std::size_t j = 0; j < count; ++j) out[j] = in[count - 1 - j];
}

void MirrorPairs(Byte* out, const Byte* in, std::size_t count) {
    // Pairs change places but keep their inner byte order, so U stays ahead of V.
    for (std::size_t j = 0; j < count; ++j) std::memcpy(out + 2 * j, in + 2 * (count - 1 - j), 2);
}

void MirrorSplitPairs(Byte* u, Byte* v, const Byte* in, std::size_t count) {
    for (std::size_t j = 0; j < count; ++j) {
        const Byte* pair = in + 2 * (count - 1 - j);
        u[j] = pair[0];
        v[j] = pair[1];
    }
}

// (sum + 64) >> 7 of a sum of samples times weights of 128ths.
inline Byte Rounded(unsigned sum) { return Byte((sum + 64) >> 7); }

// Weights summing to 128 keep the result within a byte: all samples at 255 give (32640 + 64) >> 7
// = 255. Samples 10, 20, 40 weighed 32, 64, 32 sum to 2880, and 22.5 rounds up to 23.
void BlendRows(Byte* out, const Byte* const* rows, const Byte* weights, int taps, std::size_t count) {
    for (std::size_t c = 0; c < count; ++c) {
        unsigned sum = 0;
        for (int t = 0; t < taps; ++t) sum += unsigned(weights[t]) * rows[t][c];
        out[c] = Rounded(sum);
    }
}

void FilterByWindows(Byte* out, const Byte* in, const ScaleRows::FilterWindows& table, std::size_t count) {
    const std::size_t perGroup = std::size_t(16 / table.taps);
    for (std::size_t b = 0; b < count; ++b) {
        const std::size_t g = b / perGroup;
        // Each group owns 16 entries of `at` and `weight`. With 4 taps, output 6 is the third of
        // group 1 and uses entries 24-27, its offsets counted from base[1]. As nothing else
        // depends on the group's number, a caller can pass pointers advanced by whole groups, as
        // FilterWindowsRow does.
        const std::size_t at = 16 * g + (b % perGroup) * std::size_t(table.taps);
        unsigned sum = 0;
        for (int t = 0; t < table.taps; ++t) sum += unsigned(table.weight[at + t]) * in[table.base[g] + table.at[at + t]];
        out[b] = Rounded(sum);
    }
}

void FilterBySpread(Byte* out, const Byte* in, const ScaleRows::FilterSpread& table, std::size_t count) {
    const std::size_t size = std::size_t(table.elementBytes);
    for (std::size_t j = 0; j < count; ++j) {
        const Byte* weights = table.weight + j * std::size_t(table.taps);
        for (std::size_t c = 0; c < size; ++c) {
            // `start` counts elements, and the taps lie one element apart, so a byte mixes only
            // with its own channel: for 2-byte elements, start 5 and 3 taps, c = 1 reads bytes 11,
            // 13 and 15.
            const Byte* first = in + std::size_t(table.start[j]) * size + c;
            unsigned sum = 0;
            for (int t = 0; t < table.taps; ++t) sum += unsigned(weights[t]) * first[std::size_t(t) * size];
            out[j * size + c] = Rounded(sum);
        }
    }
}

void HalveElements(Byte* out, const Byte* in, std::size_t count, int elementBytes) {
    const std::size_t size = std::size_t(elementBytes);
    for (std::size_t b = 0; b < count * size; ++b) {
        const std::size_t pair = b / size, c = b % size;
        // Averages the same byte of two adjacent elements, halves rounding up. For 2-byte
        // elements, output byte 5 (pair 2, c 1) comes from input bytes 9 and 11.
        out[b] = Byte((in[2 * pair * size + c] + in[(2 * pair + 1) * size + c] + 1) >> 1);
    }
}

void HalveRows(Byte* out, const Byte* a, const Byte* b, std::size_t count, int elementBytes) {
    const std::size_t size = std::size_t(elementBytes);
    // Rows are averaged first, then neighbours, rounding up both times, and the vector rows must
    // keep that order to match. Samples 0, 1 over 0, 0 give 0 and 1, then 1, where a single
    // rounded mean of the four would give 0.
    const auto down = [&](std::size_t at) { return (a[at] + b[at] + 1) >> 1; };
    for (std::size_t k = 0; k < count * size; ++k) {
        const std::size_t pair = k / size, c = k % size;
        out[k] = Byte((down(2 * pair * size + c) + down((2 * pair + 1) * size + c) + 1) >> 1);
    }
}

}  // namespace

// Filled by position, so the order must follow RowKernels' fields. Entries of the same signature,
// such as MirrorBytes and MirrorPairs, could be swapped without a compile error.
const RowKernels kPlainRows = {
    CopyBytes,     GatherBytes,        GatherPairs, GatherSplitPairs, GatherBytesAt,
    GatherPairsAt, GatherSplitPairsAt, SplitPairs,  PackPairs,
    Yuy2GroupsRow, OddYuy2Row, ConvertNv12Row, MirrorBytes, MirrorPairs, MirrorSplitPairs,
    BlendRows,     FilterByWindows,    FilterBySpread, HalveElements, HalveRows,
};

}  // namespace ScaleRows
