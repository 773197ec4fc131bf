#include "kernels/frame_scaler.h"

#include <algorithm>
#include <cstring>

#include "kernels/nv12_to_rgb.h"
#include "kernels/scale_rows.h"

// The pictures and planes: which source rows each target row reads, runs of target rows that
// read the same ones, edges and corner cases. The rows themselves are kernels/scale_rows.h's.

namespace {

using ScaleRows::Byte;
using ScaleRows::Position;
using ScaleRows::RowKernels;
using ScaleRows::RowWalk;
using ScaleRows::Stepper;
using ScaleRows::Yuy2Columns;

constexpr Byte kNeutralPair[2] = {128, 128};
constexpr std::uint64_t kMaxAddressable = PTRDIFF_MAX;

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
void SampleLumaRows(const RowKernels& k, Byte* out, std::size_t stride, std::int32_t run,
                    const Byte* row, std::int32_t count, const Stepper& columns, const std::uint32_t* table) {
    if (columns.IsIdentity()) {
        for (std::int32_t r = 0; r < run; ++r) std::memcpy(out + r * stride, row, std::size_t(count));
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
        gather(out, count);
        return;
    }
    InPieces(
        count, kPieceBytes, gather,
        [&](const Byte* piece, std::int32_t first, std::int32_t n) {
            for (std::int32_t r = 0; r < run; ++r) std::memcpy(out + r * stride + first, piece, std::size_t(n));
        });
}

// NV12 chroma for `run` target rows from one source chroma row: count pairs, of which those
// past `within` repeat the row's last pair; through the column table where there is one.
void SamplePairRows(const RowKernels& k, Byte* out, std::size_t stride, std::int32_t run,
                    const Byte* row, std::int32_t count, std::int32_t within, std::int32_t lastPair,
                    const Stepper& pairs, const std::uint32_t* table) {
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
        for (std::int32_t r = 0; r < run; ++r) std::memcpy(out + r * stride, row, std::size_t(within) * 2);
    } else if (run == 1) {
        gather(out, within);
    } else {
        InPieces(
            within, kPieceBytes / 2, gather,
            [&](const Byte* piece, std::int32_t first, std::int32_t n) {
                for (std::int32_t r = 0; r < run; ++r) {
                    std::memcpy(out + r * stride + 2 * first, piece, 2 * std::size_t(n));
                }
            });
    }
    for (std::int32_t r = 0; r < run; ++r) {
        RepeatPair(out + r * stride + 2 * within, row + 2 * std::size_t(lastPair), count - within);
    }
}

// I420 chroma: as SamplePairRows, with U and V going to their own planes.
void SplitPairRows(const RowKernels& k, Byte* u, Byte* v, std::size_t stride, std::int32_t run,
                   const Byte* row, std::int32_t count, std::int32_t within, std::int32_t lastPair,
                   const Stepper& pairs, const std::uint32_t* table) {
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
        for (std::int32_t r = 0; r < run; ++r) k.splitPairs(u + r * stride, v + r * stride, row, std::size_t(within));
    } else if (run == 1) {
        gather(u, v, within);
    } else {
        // U bytes in the piece's first half, V bytes in its second.
        constexpr std::int32_t kHalf = kPieceBytes / 2;
        InPieces(
            within, kHalf, [&](Byte* piece, std::int32_t n) { gather(piece, piece + kHalf, n); },
            [&](const Byte* piece, std::int32_t first, std::int32_t n) {
                for (std::int32_t r = 0; r < run; ++r) {
                    std::memcpy(u + r * stride + first, piece, std::size_t(n));
                    std::memcpy(v + r * stride + first, piece + kHalf, std::size_t(n));
                }
            });
    }
    for (std::int32_t r = 0; r < run; ++r) {
        RepeatSplitPair(u + r * stride + within, v + r * stride + within, row + 2 * std::size_t(lastPair),
                        count - within);
    }
}

// An even-width YUY2 row pair 2m, 2m + 1 (out1 null when the picture ends after row 2m).
void SampleYuy2RowPair(const RowKernels& k, Byte* out0, Byte* out1, const Byte* a, const Byte* b,
                       const Byte* uv, const Yuy2Columns& c) {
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

// `table`: the positions of the luma columns (sw / dw), or null. The chroma pairs step by the same
// ratio, so their positions are its first ones.
void SampleLumaPlane(const RowKernels& k, Byte* out, const Byte* luma, const Sizes& s, const std::uint32_t* table) {
    const Stepper columns(s.sw, s.dw);
    const std::size_t stride = std::size_t(s.dw);
    ForEachRun(s.dh, Stepper(s.sh, s.dh), [&](std::int32_t i, std::int32_t run, std::size_t source) {
        SampleLumaRows(k, out + std::size_t(i) * stride, stride, run, luma + source * std::size_t(s.sw),
                       s.dw, columns, table);
    });
}

// NV12 (v == nullptr: pairs stay interleaved at out) or I420 (U plane at out, V plane at v).
void SampleChromaPlanes(const RowKernels& k, Byte* out, Byte* v, const ChromaPlane& uv, const Sizes& s,
                        const std::uint32_t* table) {
    const std::int32_t pairsOut = s.dw / 2;
    const Stepper pairs(s.sw, s.dw);
    const std::int32_t within = pairs.CountUpTo(uv.pairs - 1, pairsOut);
    const std::size_t stride = std::size_t(pairsOut) * (v ? 1 : 2);
    ForEachRun(s.dh / 2, Stepper(s.sh, s.dh), [&](std::int32_t row, std::int32_t run, std::size_t source) {
        const std::size_t offset = std::size_t(row) * stride;
        if (v) {
            SplitPairRows(k, out + offset, v + offset, stride, run, uv.Row(source), pairsOut, within,
                          uv.pairs - 1, pairs, table);
        } else {
            SamplePairRows(k, out + offset, stride, run, uv.Row(source), pairsOut, within, uv.pairs - 1,
                           pairs, table);
        }
    });
}

void SampleYuy2(const RowKernels& k, Byte* out, const Byte* luma, const ChromaPlane& uv, const Sizes& s) {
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
            SampleYuy2RowPair(k, out0, out1, a, b, chroma, c);
        } else {
            k.oddYuy2Row(out0, a, chroma, c, false);
            if (out1) k.oddYuy2Row(out1, b, chroma, c, true);
        }
    }
}

// RGB: each target row is sampled into small pieces (luma bytes and the pairs of its pixels) on
// the stack and converted from there; rows that read the same source rows are converted once and
// stored to each. Equal widths with every pair inside the source convert straight from it.
constexpr std::int32_t kRgbPiece = 256;  // target pixels at a time; even, so pieces start on a pair

void SampleRgb(const RowKernels& k, Byte* out, const Byte* luma, const ChromaPlane& uv, const Sizes& s,
               int bytesPerPixel) {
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
    // Pixel j's luma column and pair m's pair are positions j and m of the same step.
    const ColumnTable table(columns, s.dw);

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
        RowWalk x;
        RowWalk pair;
        // A row converted straight from the source and stored once goes in one call, sparing the
        // rows' setup per piece.
        const std::int32_t piece = direct && run == 1 ? s.dw : kRgbPiece;
        for (std::int32_t first = 0; first < s.dw; first += piece) {
            const std::int32_t n = std::min(piece, s.dw - first);
            Byte lumaPiece[kRgbPiece];
            Byte pairPiece[kRgbPiece];
            const Byte* ys = source + first;
            const Byte* pairs = chroma + first;  // pair first / 2
            if (!direct) {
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
                k.convertNv12Row(ys, pairs, n, rowAt(i) + offset, bytesPerPixel);
            } else {
                Byte converted[kRgbPiece * 4];
                k.convertNv12Row(ys, pairs, n, converted, bytesPerPixel);
                for (std::int32_t r = 0; r < run; ++r) {
                    std::memcpy(rowAt(i + r) + offset, converted, std::size_t(n) * std::size_t(bytesPerPixel));
                }
            }
        }
        for (std::int32_t r = 0; r < run; ++r) std::memset(rowAt(i + r) + pixelBytes, 0, stride - pixelBytes);
        i += run;
    }
}

// Equal, even sizes: whole-plane copies, the same bytes as sampling at 1:1.
void CopyEqualSize(const RowKernels& k, ScaleMode mode, Byte* out, const Byte* source, std::int32_t w,
                   std::int32_t h) {
    const std::size_t n = std::size_t(w) * std::size_t(h);
    switch (mode) {
        case ScaleMode::Nv12:
            k.copyBytes(out, source, n + n / 2);
            return;
        case ScaleMode::I420:
            k.copyBytes(out, source, n);
            k.splitPairs(out + n, out + n + n / 4, source + n, n / 4);
            return;
        case ScaleMode::Yuy2:
            for (std::int32_t r = 0; r < h; ++r) {
                k.packPairs(out + std::size_t(r) * std::size_t(w) * 2, source + std::size_t(r) * std::size_t(w),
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
    const RowKernels& k = ScaleRows::Kernels();
    const Sizes s{spec.sourceWidth, spec.sourceHeight, spec.targetWidth, spec.targetHeight};
    if (spec.mode == ScaleMode::Rgb24 || spec.mode == ScaleMode::Rgb32) {
        SampleRgb(k, destination, source, ChromaPlane(source, s.sw, s.sh), s, spec.mode == ScaleMode::Rgb24 ? 3 : 4);
        return;
    }
    if (s.sw == s.dw && s.sh == s.dh && s.sw % 2 == 0 && s.sh % 2 == 0) {
        CopyEqualSize(k, spec.mode, destination, source, s.sw, s.sh);
        return;
    }
    const ChromaPlane uv(source, s.sw, s.sh);
    const std::size_t n = std::size_t(s.dw) * std::size_t(s.dh);
    switch (spec.mode) {
        case ScaleMode::Nv12: {
            const ColumnTable table(Stepper(s.sw, s.dw), s.dw);
            SampleLumaPlane(k, destination, source, s, table.at);
            SampleChromaPlanes(k, destination + n, nullptr, uv, s, table.at);
            return;
        }
        case ScaleMode::I420: {
            const std::size_t planeBytes = std::size_t(s.dw / 2) * std::size_t(s.dh / 2);
            const ColumnTable table(Stepper(s.sw, s.dw), s.dw);
            SampleLumaPlane(k, destination, source, s, table.at);
            SampleChromaPlanes(k, destination + n, destination + n + planeBytes, uv, s, table.at);
            return;
        }
        case ScaleMode::Yuy2:
            SampleYuy2(k, destination, source, uv, s);
            return;
        case ScaleMode::Rgb24:
        case ScaleMode::Rgb32:
            return;  // handled above
    }
}
