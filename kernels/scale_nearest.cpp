#include "kernels/scale_nearest.h"

#include <algorithm>
#include <cstring>

#include "kernels/scale_layout.h"

namespace ScaleNearest {
namespace {

using ScaleRows::Byte;
using ScaleRows::Position;
using ScaleRows::RowKernels;
using ScaleRows::RowWalk;
using ScaleRows::Stepper;
using ScaleRows::Yuy2Columns;
using ScaleViews::ChromaPlane;
using ScaleViews::PlaneOut;
using ScaleViews::SourceView;
using ScaleViews::TargetView;

// ---- column tables -----------------------------------------------------------------------

// Planes up to this many target columns gather through a table of their source positions, made
// once per picture on the stack (16 KB): a load per sample instead of the walk's arithmetic on
// every row, which the 32-bit build's few registers make dear. Wider pictures walk each row.
constexpr std::int32_t kTableColumns = 4096;

// Positions 0 .. count - 1 of step, or none (at == nullptr) where the step is 1:1 (rows are
// copied) or count is above kTableColumns.
struct ColumnTable {
    ColumnTable(const Stepper& step, std::int32_t count) {
        if (step.IsIdentity() || count > kTableColumns) return;
        RowWalk walk;
        ScaleRows::OnWalk(step, walk, [&](auto x) {
            for (std::int32_t j = 0; j < count; ++j) positions[j] = std::uint32_t(x.Next());
            return x;
        });
        at = positions;
    }
    ColumnTable(const ColumnTable&) = delete;
    ColumnTable& operator=(const ColumnTable&) = delete;

    const std::uint32_t* at = nullptr;
    std::uint32_t positions[kTableColumns];
};

// ---- runs of rows ------------------------------------------------------------------------

// `run` target rows that share one source row. One row is gathered straight into the target;
// more are gathered a piece at a time into a small buffer on the stack and copied to each row, so
// the target is still only written, never read back.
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

// `count` times the pair at `pair`, interleaved or as U and V bytes apart.
void RepeatPair(Byte* out, const Byte* pair, std::int32_t count) {
    for (std::int32_t p = 0; p < count; ++p) std::memcpy(out + 2 * p, pair, 2);
}

void RepeatSplitPair(Byte* u, Byte* v, const Byte* pair, std::int32_t count) {
    if (count <= 0) return;  // the usual case: no library calls for nothing
    std::memset(u, pair[0], std::size_t(count));
    std::memset(v, pair[1], std::size_t(count));
}

// Luma for `run` target rows from one source row, through the column table where there is one.
void SampleLumaRows(const RowKernels& k, const PlaneOut& out, std::int32_t run, const Byte* row, std::int32_t count,
                    const Stepper& columns, const std::uint32_t* table) {
    if (columns.IsIdentity()) {
        for (std::int32_t r = 0; r < run; ++r) std::memcpy(out.Row(r), row, std::size_t(count));
        return;
    }
    RowWalk x;
    const auto gather = [&](Byte* to, std::int32_t n) {
        if (table) {
            k.gatherBytesAt(to, row, table, n);
            table += n;
        } else {
            k.gatherBytes(to, row, n, columns, x);
        }
    };
    if (run == 1) {
        gather(out.data, count);
        return;
    }
    InPieces(count, kPieceBytes, gather, [&](const Byte* piece, std::int32_t first, std::int32_t n) {
        for (std::int32_t r = 0; r < run; ++r) std::memcpy(out.Row(r) + first, piece, std::size_t(n));
    });
}

// NV12 chroma for `run` target rows from one source chroma row: count pairs, of which those
// past `within` repeat the row's last pair; through the column table where there is one.
void SamplePairRows(const RowKernels& k, const PlaneOut& out, std::int32_t run, const Byte* row, std::int32_t count,
                    std::int32_t within, std::int32_t lastPair, const Stepper& pairs, const std::uint32_t* table) {
    RowWalk x;
    const auto gather = [&](Byte* to, std::int32_t n) {
        if (table) {
            k.gatherPairsAt(to, row, table, n);
            table += n;
        } else {
            k.gatherPairs(to, row, n, pairs, x);
        }
    };
    if (pairs.IsIdentity()) {
        for (std::int32_t r = 0; r < run; ++r) std::memcpy(out.Row(r), row, std::size_t(within) * 2);
    } else if (run == 1) {
        gather(out.data, within);
    } else {
        InPieces(within, kPieceBytes / 2, gather, [&](const Byte* piece, std::int32_t first, std::int32_t n) {
            for (std::int32_t r = 0; r < run; ++r) std::memcpy(out.Row(r) + 2 * first, piece, 2 * std::size_t(n));
        });
    }
    for (std::int32_t r = 0; r < run; ++r) {
        RepeatPair(out.Row(r) + 2 * within, row + 2 * std::size_t(lastPair), count - within);
    }
}

// I420 chroma: as SamplePairRows, with U and V going to their own planes.
void SplitPairRows(const RowKernels& k, const PlaneOut& u, const PlaneOut& v, std::int32_t run, const Byte* row,
                   std::int32_t count, std::int32_t within, std::int32_t lastPair, const Stepper& pairs,
                   const std::uint32_t* table) {
    RowWalk x;
    const auto gather = [&](Byte* toU, Byte* toV, std::int32_t n) {
        if (table) {
            k.gatherSplitPairsAt(toU, toV, row, table, n);
            table += n;
        } else {
            k.gatherSplitPairs(toU, toV, row, n, pairs, x);
        }
    };
    if (pairs.IsIdentity()) {
        for (std::int32_t r = 0; r < run; ++r) k.splitPairs(u.Row(r), v.Row(r), row, std::size_t(within));
    } else if (run == 1) {
        gather(u.data, v.data, within);
    } else {
        // U bytes in the piece's first half, V bytes in its second.
        constexpr std::int32_t kHalf = kPieceBytes / 2;
        InPieces(
            within, kHalf, [&](Byte* piece, std::int32_t n) { gather(piece, piece + kHalf, n); },
            [&](const Byte* piece, std::int32_t first, std::int32_t n) {
                for (std::int32_t r = 0; r < run; ++r) {
                    std::memcpy(u.Row(r) + first, piece, std::size_t(n));
                    std::memcpy(v.Row(r) + first, piece + kHalf, std::size_t(n));
                }
            });
    }
    for (std::int32_t r = 0; r < run; ++r) {
        RepeatSplitPair(u.Row(r) + within, v.Row(r) + within, row + 2 * std::size_t(lastPair), count - within);
    }
}

// An even-width YUY2 row pair 2m, 2m + 1 (out1 null when the picture ends after row 2m).
void SampleYuy2RowPair(const RowKernels& k, Byte* out0, Byte* out1, const Byte* a, const Byte* b, const Byte* uv,
                       const Yuy2Columns& c) {
    const std::int32_t groups = c.width / 2;
    if (c.packed) {
        k.packPairs(out0, a, uv, std::size_t(groups));
        if (out1) k.packPairs(out1, b, uv, std::size_t(groups));
        return;
    }
    const ScaleRows::Yuy2Groups job{out0,   out1, a, b, uv, groups, std::min(c.pairsWithin, groups),
                                    std::size_t(c.lastPair), &c.luma, &c.pairs};
    k.yuy2Groups(job, RowWalk{}, RowWalk{});
}

// ---- mirrored rows -----------------------------------------------------------------------

// A mirrored row is its unmirrored targets taken from the far end: target piece [first, first + n)
// is the unmirrored range [count - first - n, count - first) in reverse order. Each range is
// gathered (or, where the columns are 1:1, read straight from the source) and reversed into the
// target by the mirror rows, a piece at a time.

// The unmirrored luma targets [a, a + n): the source row itself where the columns are 1:1, else
// gathered into `scratch` (n at most kPieceBytes).
const Byte* LumaRange(const RowKernels& k, const Byte* row, std::int32_t a, std::int32_t n, const Stepper& columns,
                      const std::uint32_t* table, Byte* scratch) {
    if (columns.IsIdentity()) return row + a;
    if (table) {
        k.gatherBytesAt(scratch, row, table + a, n);
    } else {
        RowWalk walk = ScaleRows::WalkAt(columns, std::size_t(a));
        k.gatherBytes(scratch, row, n, columns, walk);
    }
    return scratch;
}

// The unmirrored (U, V) pairs [a, a + n) of a chroma row, those from `within` on repeating the
// row's last pair: the source row itself where that is all of them 1:1, else in `scratch` (n at
// most kPieceBytes / 2).
const Byte* PairRange(const RowKernels& k, const Byte* row, std::int32_t a, std::int32_t n, std::int32_t within,
                      std::int32_t lastPair, const Stepper& pairs, const std::uint32_t* table, Byte* scratch) {
    const std::int32_t stepped = std::clamp(within - a, 0, n);
    if (pairs.IsIdentity() && stepped == n) return row + 2 * std::size_t(a);
    if (pairs.IsIdentity()) {
        std::memcpy(scratch, row + 2 * std::size_t(a), 2 * std::size_t(stepped));
    } else if (table) {
        k.gatherPairsAt(scratch, row, table + a, stepped);
    } else {
        RowWalk walk = ScaleRows::WalkAt(pairs, std::size_t(a));
        k.gatherPairs(scratch, row, stepped, pairs, walk);
    }
    RepeatPair(scratch + 2 * stepped, row + 2 * std::size_t(lastPair), n - stepped);
    return scratch;
}

// Target pieces [first, first + n) of `count` elements, at most `most` at a time, or all at once
// where `whole`; reverse(first, n) writes each.
template <class Reverse>
void ReversedPieces(std::int32_t count, std::int32_t most, bool whole, Reverse reverse) {
    const std::int32_t step = whole ? count : most;
    for (std::int32_t first = 0; first < count; first += step) reverse(first, std::min(step, count - first));
}

// `run` mirrored target rows from one source row: straight into the row where it is one, else into
// a stack piece copied to each.
void MirroredLumaRows(const RowKernels& k, const PlaneOut& out, std::int32_t run, const Byte* row, std::int32_t count,
                      const Stepper& columns, const std::uint32_t* table) {
    Byte scratch[kPieceBytes];
    Byte piece[kPieceBytes];
    ReversedPieces(count, kPieceBytes, columns.IsIdentity() && run == 1, [&](std::int32_t first, std::int32_t n) {
        const Byte* range = LumaRange(k, row, count - first - n, n, columns, table, scratch);
        if (run == 1) {
            k.mirrorBytes(out.data + first, range, std::size_t(n));
            return;
        }
        k.mirrorBytes(piece, range, std::size_t(n));
        for (std::int32_t r = 0; r < run; ++r) std::memcpy(out.Row(r) + first, piece, std::size_t(n));
    });
}

// NV12 (v null: the pairs stay interleaved in uv) or I420 (U in uv, V in v) mirrored chroma rows.
void MirroredPairRows(const RowKernels& k, const PlaneOut& uv, const PlaneOut* v, std::int32_t run, const Byte* row,
                      std::int32_t count, std::int32_t within, std::int32_t lastPair, const Stepper& pairs,
                      const std::uint32_t* table) {
    constexpr std::int32_t kHalf = kPieceBytes / 2;
    Byte scratch[kPieceBytes];
    Byte piece[kPieceBytes];
    const bool whole = pairs.IsIdentity() && within >= count && run == 1;
    ReversedPieces(count, kHalf, whole, [&](std::int32_t first, std::int32_t n) {
        const Byte* range = PairRange(k, row, count - first - n, n, within, lastPair, pairs, table, scratch);
        const std::size_t pairsOf = std::size_t(n);
        if (run == 1) {
            if (v) {
                k.mirrorSplitPairs(uv.data + first, v->data + first, range, pairsOf);
            } else {
                k.mirrorPairs(uv.data + 2 * first, range, pairsOf);
            }
            return;
        }
        if (v) {
            k.mirrorSplitPairs(piece, piece + kHalf, range, pairsOf);
        } else {
            k.mirrorPairs(piece, range, pairsOf);
        }
        for (std::int32_t r = 0; r < run; ++r) {
            if (v) {
                std::memcpy(uv.Row(r) + first, piece, pairsOf);
                std::memcpy(v->Row(r) + first, piece + kHalf, pairsOf);
            } else {
                std::memcpy(uv.Row(r) + 2 * first, piece, 2 * pairsOf);
            }
        }
    });
}

// One mirrored YUY2 row pair 2m, 2m + 1 (out1 null when the picture ends after row 2m): the luma
// of each row and the pairs they share, each reversed into a piece, then packed; an odd width
// interleaves them one pixel at a time, with the U/V selector running on from onV.
void MirroredYuy2Rows(const RowKernels& k, Byte* out0, Byte* out1, const Byte* a, const Byte* b, const Byte* uv,
                      const Yuy2Columns& c, bool onV) {
    constexpr std::int32_t kPixels = kPieceBytes;  // even, so that pieces start on a pair
    const std::int32_t width = c.width;
    const std::int32_t indices = (width + 1) / 2;  // pair indices j / 2 of the row's pixels
    Byte scratch[kPieceBytes], luma0[kPieceBytes], luma1[kPieceBytes], pairs[kPieceBytes];
    const auto lumaOf = [&](const Byte* row, std::int32_t first, std::int32_t n, Byte* to) {
        k.mirrorBytes(to, LumaRange(k, row, width - first - n, n, c.luma, nullptr, scratch), std::size_t(n));
    };
    const auto put = [&](Byte* out, const Byte* luma, std::int32_t first, std::int32_t n, bool startsOnV) {
        ScaleLayout::PutYuy2Pixels(k, out, first, luma, pairs, n, width % 2 != 0, startsOnV);
    };
    for (std::int32_t first = 0; first < width; first += kPixels) {
        const std::int32_t n = std::min(kPixels, width - first);
        const std::int32_t m = (n + 1) / 2;
        const Byte* range =
            PairRange(k, uv, indices - first / 2 - m, m, c.pairsWithin, c.lastPair, c.pairs, nullptr, scratch);
        k.mirrorPairs(pairs, range, std::size_t(m));
        lumaOf(a, first, n, luma0);
        put(out0, luma0, first, n, onV);
        if (!out1) continue;
        if (b != a) lumaOf(b, first, n, luma1);
        put(out1, b != a ? luma1 : luma0, first, n, !onV);
    }
}

// ---- whole pictures ----------------------------------------------------------------------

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

// `table`: the positions of the luma columns (sw / dw), or null. The chroma pairs step by the same
// ratio, so their positions are its first ones.
void SampleLumaPlane(const RowKernels& k, const PlaneOut& out, const SourceView& s, const TargetView& t,
                     const std::uint32_t* table) {
    const Stepper columns(s.width, t.width);
    ForEachRun(t.height, Stepper(s.height, t.height), [&](std::int32_t i, std::int32_t run, std::size_t source) {
        if (t.mirror) {
            MirroredLumaRows(k, out.At(i, 0), run, s.LumaRow(source), t.width, columns, table);
        } else {
            SampleLumaRows(k, out.At(i, 0), run, s.LumaRow(source), t.width, columns, table);
        }
    });
}

// NV12 (v == nullptr: pairs stay interleaved in uv) or I420 (U plane in uv, V plane in v).
void SampleChromaPlanes(const RowKernels& k, const PlaneOut& uv, const PlaneOut* v, const SourceView& s,
                        const TargetView& t, const std::uint32_t* table) {
    const std::int32_t pairsOut = t.width / 2;
    const Stepper pairs(s.width, t.width);
    const std::int32_t within = pairs.CountUpTo(s.uv.pairs - 1, pairsOut);
    ForEachRun(t.height / 2, Stepper(s.height, t.height), [&](std::int32_t row, std::int32_t run, std::size_t source) {
        if (t.mirror) {
            const PlaneOut vRow = v ? v->At(row, 0) : PlaneOut();
            MirroredPairRows(k, uv.At(row, 0), v ? &vRow : nullptr, run, s.uv.Row(source), pairsOut, within,
                             s.uv.pairs - 1, pairs, table);
        } else if (v) {
            SplitPairRows(k, uv.At(row, 0), v->At(row, 0), run, s.uv.Row(source), pairsOut, within, s.uv.pairs - 1,
                          pairs, table);
        } else {
            SamplePairRows(k, uv.At(row, 0), run, s.uv.Row(source), pairsOut, within, s.uv.pairs - 1, pairs, table);
        }
    });
}

void SampleYuy2(const RowKernels& k, const PlaneOut& out, const SourceView& s, const TargetView& t) {
    const std::int32_t sourcePairs = s.width / 2;
    const std::int32_t halfWidth = t.width / 2;
    Yuy2Columns c{Stepper(s.width, t.width), Stepper(sourcePairs, halfWidth), t.width, 0, s.uv.pairs - 1, false};
    // Pair indices run 0 .. dw / 2 (the last only for odd widths).
    c.pairsWithin = c.pairs.CountUpTo(s.uv.pairs - 1, halfWidth + 1);
    c.packed = t.width % 2 == 0 && c.luma.IsIdentity() && c.pairs.IsIdentity() && c.pairsWithin >= halfWidth;

    const Stepper rows(s.height, t.height);
    const Stepper chromaRows(s.height / 2, t.height / 2);
    Position r;
    Position chromaRow;
    // Rows 2m and 2m + 1 share chroma row ((2m / 2) * (sh / 2)) / (dh / 2).
    for (std::int32_t i = 0; i < t.height; i += 2) {
        Byte* out0 = out.Row(i);
        Byte* out1 = i + 1 < t.height ? out.Row(i + 1) : nullptr;
        const Byte* a = s.LumaRow(r.value);
        r.Advance(rows);
        const Byte* b = s.LumaRow(r.value);
        r.Advance(rows);
        const Byte* chroma = s.uv.Row(chromaRow.value);
        chromaRow.Advance(chromaRows);
        if (t.mirror) {
            MirroredYuy2Rows(k, out0, out1, a, b, chroma, c, t.firstRow % 2 != 0);
        } else if (t.width % 2 == 0) {
            SampleYuy2RowPair(k, out0, out1, a, b, chroma, c);
        } else {
            const bool onV = t.firstRow % 2 != 0;  // row i of the view is row firstRow + i of the target
            k.oddYuy2Row(out0, a, chroma, c, onV);
            if (out1) k.oddYuy2Row(out1, b, chroma, c, !onV);
        }
    }
}

// RGB: each target row is sampled into small pieces (luma bytes and the pairs of its pixels) on
// the stack and converted from there; rows that read the same source rows are converted once and
// stored to each. Equal widths with every pair inside the source convert straight from it.
constexpr std::int32_t kRgbPiece = 256;  // target pixels at a time; even, so pieces start on a pair

void SampleRgb(const RowKernels& k, const PlaneOut& out, const SourceView& s, const TargetView& t,
               int bytesPerPixel) {
    // Pixel j takes pair j / 2, which is pair ((j / 2) * sw) / dw of the source: the luma columns'
    // steps over the pair indices.
    const Stepper columns(s.width, t.width);
    const std::int32_t pairsPerRow = (t.width + 1) / 2;
    const std::int32_t within = columns.CountUpTo(s.uv.pairs - 1, pairsPerRow);
    const std::size_t lastPair = std::size_t(s.uv.pairs - 1);
    const bool direct = columns.IsIdentity() && within == pairsPerRow && !t.mirror;
    const Stepper rows(s.height, t.height);
    // Pixel j's luma column and pair m's pair are positions j and m of the same step.
    const ColumnTable table(columns, t.width);

    Position lumaRow;
    Position chromaRow;  // ((i / 2) * sh) / dh
    for (std::int32_t i = 0; i < t.height;) {
        const std::size_t y = lumaRow.value;
        const std::size_t c = chromaRow.value;
        std::int32_t run = 0;
        do {
            lumaRow.Advance(rows);
            if ((i + run) % 2 == 1) chromaRow.Advance(rows);
            ++run;
        } while (i + run < t.height && lumaRow.value == y && chromaRow.value == c);

        const Byte* source = s.LumaRow(y);
        const Byte* chroma = s.uv.Row(c);
        RowWalk x;
        RowWalk pair;
        // A row converted straight from the source and stored once goes in one call, sparing the
        // rows' setup per piece.
        const std::int32_t piece = direct && run == 1 ? t.width : kRgbPiece;
        for (std::int32_t first = 0; first < t.width; first += piece) {
            const std::int32_t n = std::min(piece, t.width - first);
            Byte lumaPiece[kRgbPiece];
            Byte pairPiece[kRgbPiece];
            const Byte* ys = source + first;
            const Byte* pairs = chroma + first;  // pair first / 2
            if (t.mirror) {
                // Pixel first + j takes the pair of mirrored index first / 2 + j / 2.
                const std::int32_t count = (n + 1) / 2;
                Byte scratch[kRgbPiece];
                k.mirrorBytes(lumaPiece, LumaRange(k, source, t.width - first - n, n, columns, table.at, scratch),
                              std::size_t(n));
                k.mirrorPairs(pairPiece,
                              PairRange(k, chroma, pairsPerRow - first / 2 - count, count, within, s.uv.pairs - 1,
                                        columns, table.at, scratch),
                              std::size_t(count));
                ys = lumaPiece;
                pairs = pairPiece;
            } else if (!direct) {
                const std::int32_t count = (n + 1) / 2;
                const std::int32_t stepped = std::max(0, std::min(within - first / 2, count));
                if (table.at) {
                    k.gatherBytesAt(lumaPiece, source, table.at + first, n);
                    k.gatherPairsAt(pairPiece, chroma, table.at + first / 2, stepped);
                } else {
                    k.gatherBytes(lumaPiece, source, n, columns, x);
                    k.gatherPairs(pairPiece, chroma, stepped, columns, pair);
                }
                RepeatPair(pairPiece + 2 * stepped, chroma + 2 * lastPair, count - stepped);
                ys = lumaPiece;
                pairs = pairPiece;
            }
            const std::size_t offset = std::size_t(first) * std::size_t(bytesPerPixel);
            if (run == 1) {
                k.convertNv12Row(ys, pairs, n, out.Row(i) + offset, bytesPerPixel);
            } else {
                Byte converted[kRgbPiece * 4];
                k.convertNv12Row(ys, pairs, n, converted, bytesPerPixel);
                for (std::int32_t r = 0; r < run; ++r) {
                    std::memcpy(out.Row(i + r) + offset, converted, std::size_t(n) * std::size_t(bytesPerPixel));
                }
            }
        }
        i += run;
    }
}

// `rows` rows of `bytes` bytes from a source plane of rows `from` bytes apart: one copy where both
// planes are packed, else a copy per row.
void CopyPlane(const RowKernels& k, const PlaneOut& out, const Byte* in, std::size_t from, std::size_t bytes,
               std::int32_t rows) {
    if (out.stride == std::ptrdiff_t(bytes) && from == bytes) {
        k.copyBytes(out.data, in, bytes * std::size_t(rows));
        return;
    }
    for (std::int32_t r = 0; r < rows; ++r) k.copyBytes(out.Row(r), in + std::size_t(r) * from, bytes);
}

// Equal, even sizes: plane copies, the same bytes as sampling at 1:1.
void CopyEqualSize(const RowKernels& k, const SourceView& s, const TargetView& t) {
    const std::int32_t w = t.width, h = t.height;
    const std::size_t n = std::size_t(w) * std::size_t(h);
    const PlaneOut* p = t.planes;
    const bool packedSource = s.stride == std::size_t(w) && s.uv.stride == std::size_t(w) && s.uv.base == s.luma + n;
    switch (t.mode) {
        case ScaleMode::Nv12:
            if (packedSource && p[0].stride == w && p[1].stride == w && p[1].data == p[0].data + n) {
                k.copyBytes(p[0].data, s.luma, n + n / 2);  // the whole picture at once
                return;
            }
            CopyPlane(k, p[0], s.luma, s.stride, std::size_t(w), h);
            CopyPlane(k, p[1], s.uv.base, s.uv.stride, std::size_t(w), h / 2);
            return;
        case ScaleMode::I420:
            CopyPlane(k, p[0], s.luma, s.stride, std::size_t(w), h);
            if (s.uv.stride == std::size_t(w) && p[1].stride == w / 2 && p[2].stride == w / 2) {
                k.splitPairs(p[1].data, p[2].data, s.uv.base, n / 4);
                return;
            }
            for (std::int32_t r = 0; r < h / 2; ++r) {
                k.splitPairs(p[1].Row(r), p[2].Row(r), s.uv.Row(std::size_t(r)), std::size_t(w / 2));
            }
            return;
        case ScaleMode::Yuy2:
            for (std::int32_t r = 0; r < h; ++r) {
                k.packPairs(p[0].Row(r), s.LumaRow(std::size_t(r)), s.uv.Row(std::size_t(r / 2)), std::size_t(w / 2));
            }
            return;
        case ScaleMode::Rgb24:
        case ScaleMode::Rgb32:
            return;  // converted, not copied: SampleRgb
    }
}

// Equal sizes mirrored, NV12 and I420: each row reversed straight from the source's.
void MirrorEqualSize(const RowKernels& k, const SourceView& s, const TargetView& t) {
    const std::size_t w = std::size_t(t.width);
    for (std::int32_t r = 0; r < t.height; ++r) k.mirrorBytes(t.planes[0].Row(r), s.LumaRow(std::size_t(r)), w);
    for (std::int32_t r = 0; r < t.height / 2; ++r) {
        const Byte* pairs = s.uv.Row(std::size_t(r));
        if (t.mode == ScaleMode::Nv12) {
            k.mirrorPairs(t.planes[1].Row(r), pairs, w / 2);
        } else {
            k.mirrorSplitPairs(t.planes[1].Row(r), t.planes[2].Row(r), pairs, w / 2);
        }
    }
}

}  // namespace

void Scale(const RowKernels& k, const SourceView& s, const TargetView& t) {
    if (t.mode == ScaleMode::Rgb24 || t.mode == ScaleMode::Rgb32) {
        SampleRgb(k, t.planes[0], s, t, t.mode == ScaleMode::Rgb24 ? 3 : 4);
        return;
    }
    if (s.width == t.width && s.height == t.height && s.width % 2 == 0 && s.height % 2 == 0) {
        if (!t.mirror) {
            CopyEqualSize(k, s, t);
            return;
        }
        if (t.mode == ScaleMode::Nv12 || t.mode == ScaleMode::I420) {
            MirrorEqualSize(k, s, t);
            return;
        }
    }
    switch (t.mode) {
        case ScaleMode::Nv12:
        case ScaleMode::I420: {
            const ColumnTable table(Stepper(s.width, t.width), t.width);
            SampleLumaPlane(k, t.planes[0], s, t, table.at);
            SampleChromaPlanes(k, t.planes[1], t.mode == ScaleMode::I420 ? &t.planes[2] : nullptr, s, t, table.at);
            return;
        }
        case ScaleMode::Yuy2:
            SampleYuy2(k, t.planes[0], s, t);
            return;
        case ScaleMode::Rgb24:
        case ScaleMode::Rgb32:
            return;  // handled above
    }
}

}  // namespace ScaleNearest
