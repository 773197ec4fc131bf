// The frame scaler's row kernels: one table of row functions per instruction set, chosen once at
// run time from what the processor has. kernels/frame_scaler.cpp walks the planes and calls these;
// kernels/scale_rows_plain.cpp holds the plain C++ rows, the reference every other level must
// match byte for byte, kernels/scale_rows_sse2.cpp the SSE2 rows, kernels/scale_rows_avx2.cpp
// the AVX2 rows, kernels/scale_rows_avx512.cpp the AVX-512 rows and kernels/scale_rows_erms.cpp
// the string copy (x86 builds only).
//
// A new level is a file with a Use...Rows function that replaces the rows it does better
// (declared below, built by kernels/CMakeLists.txt with the level's compiler flags for that file
// alone), and one entry in the level list of kernels/scale_rows.cpp with its value in RowLevel. A
// level's rows may be spread over several such files (kernels/scale_rows_mirror_*.cpp hold the
// mirror rows, kernels/scale_rows_filter_*.cpp the smooth filter's), each with its own Use...Rows
// in the level's entry. A level builds on the best level before it in that list that the
// processor runs, keeps every row of it that it does not replace, and hands the tail of a row its
// wide steps leave to the rows below it (kPlainRows, or the table it was given). The tests and the
// fuzzer run every level there is.
//
// Every row writes only its outputs and reads only the inputs it names. Pure logic: no platform
// headers.
#ifndef VCAM_KERNELS_SCALE_ROWS_H
#define VCAM_KERNELS_SCALE_ROWS_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "kernels/scale_stepping.h"

namespace ScaleRows {

using Byte = std::uint8_t;

// What one YUY2 target row samples: luma columns (sw / dw), pairs ((sw / 2) / (dw / 2)).
struct Yuy2Columns {
    Stepper luma;
    Stepper pairs;
    std::int32_t width;        // target pixels per row
    std::int32_t pairsWithin;  // leading pair indices (j / 2) that stay inside the source row
    std::int32_t lastPair;
    bool packed;  // even width, both steps 1:1 and all pairs inside: a plain pack
};

// The groups (Y0, U, Y1, V) of an even-width YUY2 row pair 2m, 2m + 1: both rows take the same
// chroma, so each pair is gathered once; the luma rows a and b may be the same source row. out1
// is null when the picture ends after row 2m. The first `within` groups take the pairs walked
// from uv, the rest the pair at uv + 2 * lastPair.
struct Yuy2Groups {
    Byte* out0;
    Byte* out1;
    const Byte* a;
    const Byte* b;
    const Byte* uv;
    std::int32_t groups;
    std::int32_t within;
    std::size_t lastPair;
    const Stepper* luma;
    const Stepper* pairs;

    // The same job from group q on.
    Yuy2Groups From(std::int32_t q) const {
        Yuy2Groups rest = *this;
        rest.out0 += 4 * std::size_t(q);
        if (rest.out1) rest.out1 += 4 * std::size_t(q);
        rest.groups -= q;
        rest.within -= q;
        return rest;
    }
};

// The smooth filter's horizontal tables (kernels/scale_smooth.cpp makes them). Every output byte
// is a sum of input bytes times weights that sum to 128, rounded: (sum + 64) >> 7.
//
// Windows: group g of outputs finds all its taps within the 16 input bytes from base[g]; it gives
// 16 / taps output bytes (taps 2 or 4), and its output byte o is the sum over t < taps of
// weight[16 g + o taps + t] * in[base[g] + at[16 g + o taps + t]]. No weight is 128 (a sample
// alone is written as 64 and 64 on the same byte), so that every weight fits a signed byte.
struct FilterWindows {
    const std::uint32_t* base;
    const Byte* at;
    const Byte* weight;
    int taps;
};

// Spread taps: output element j (of elementBytes 1, or 2 for a (U, V) pair, whose bytes are
// filtered alike) is the sum over t < taps of weight[j taps + t] * element start[j] + t of in.
struct FilterSpread {
    const std::uint32_t* start;
    const Byte* weight;
    int taps;
    int elementBytes;
};

// The most rows a blend takes: a box of 32 rows with its ends inside rows (kernels/scale_filter_taps.h).
constexpr int kMostBlendTaps = 34;

struct RowKernels {
    // count bytes from in to out (a whole plane or picture of equal sizes).
    void (*copyBytes)(Byte* out, const Byte* in, std::size_t count);
    // count bytes: out[j] = row[position j of the walk]. The walk moves on past them.
    void (*gatherBytes)(Byte* out, const Byte* row, std::int32_t count, const Stepper& step,
                        RowWalk& walk);
    // count (U, V) pairs: pair j of out is the pair at row + 2 * (position j).
    void (*gatherPairs)(Byte* out, const Byte* row, std::int32_t count, const Stepper& step,
                        RowWalk& walk);
    // As gatherPairs, with U going to u and V to v.
    void (*gatherSplitPairs)(Byte* u, Byte* v, const Byte* row, std::int32_t count,
                             const Stepper& step, RowWalk& walk);
    // The three gathers with their positions read from a table instead of walked: position j is
    // at[j] (a plane's column table, made once for all its rows).
    void (*gatherBytesAt)(Byte* out, const Byte* row, const std::uint32_t* at, std::int32_t count);
    void (*gatherPairsAt)(Byte* out, const Byte* row, const std::uint32_t* at, std::int32_t count);
    void (*gatherSplitPairsAt)(Byte* u, Byte* v, const Byte* row, const std::uint32_t* at,
                               std::int32_t count);
    // count (U, V) pairs to separate U and V bytes.
    void (*splitPairs)(Byte* u, Byte* v, const Byte* uv, std::size_t count);
    // `pairs` groups (Y0, U, Y1, V) from 2 * pairs luma bytes and as many chroma bytes.
    void (*packPairs)(Byte* out, const Byte* y, const Byte* uv, std::size_t pairs);
    // The groups of Yuy2Groups, the luma and pair walks starting at luma and pair.
    void (*yuy2Groups)(const Yuy2Groups& job, RowWalk luma, RowWalk pair);
    // One odd-width YUY2 row. The U/V selector runs on across rows (startsOnV: it is 1 at the
    // row's first pixel), and the last pixel's pair index is width / 2, one past the pairs a
    // row of the target has.
    void (*oddYuy2Row)(Byte* out, const Byte* y, const Byte* uv, const Yuy2Columns& c,
                       bool startsOnV);
    // count RGB pixels as kernels/nv12_to_rgb.h converts them: pixel k takes luma[k] and the pair
    // at pairs + 2 * (k / 2); count * bytesPerPixel bytes (3 or 4) at out.
    void (*convertNv12Row)(const Byte* luma, const Byte* pairs, std::int32_t count, Byte* out,
                           int bytesPerPixel);
    // count bytes in reverse order: out[j] = in[count - 1 - j].
    void (*mirrorBytes)(Byte* out, const Byte* in, std::size_t count);
    // count (U, V) pairs in reverse order: pair j of out is pair count - 1 - j of in.
    void (*mirrorPairs)(Byte* out, const Byte* in, std::size_t count);
    // As mirrorPairs, with U going to u and V to v.
    void (*mirrorSplitPairs)(Byte* u, Byte* v, const Byte* in, std::size_t count);
    // count bytes blended from `taps` rows (at most kMostBlendTaps): out[c] = (sum over t of
    // weights[t] * rows[t][c] + 64) >> 7, the weights summing to 128.
    void (*blendRows)(Byte* out, const Byte* const* rows, const Byte* weights, int taps, std::size_t count);
    // count output bytes by the windows' table.
    void (*filterWindows)(Byte* out, const Byte* in, const FilterWindows& table, std::size_t count);
    // count output elements by the spread table.
    void (*filterSpread)(Byte* out, const Byte* in, const FilterSpread& table, std::size_t count);
    // count output elements of elementBytes (1, or 2 for a (U, V) pair), each the byte average of
    // input elements 2j and 2j + 1, rounded up: the 2:1 box, (64 a + 64 b + 64) >> 7.
    void (*halveElements)(Byte* out, const Byte* in, std::size_t count, int elementBytes);
    // As halveElements, of the byte averages of rows a and b (rounded up): the 2:1 box both ways,
    // down and then across, in one pass.
    void (*halveRows)(Byte* out, const Byte* a, const Byte* b, std::size_t count, int elementBytes);
};

// The plain rows (kernels/scale_rows_plain.cpp).
extern const RowKernels kPlainRows;

// The levels, lowest first; each runs only where the processor has its instructions.
enum class RowLevel : std::int32_t {
    Plain = 0,
    Sse2 = 1,
    Avx2 = 2,
    // The AVX2 rows with streaming (non-temporal) stores for the whole-picture copy, split and
    // pack: never chosen by itself, kept to measure against Avx2 (scripts/bench.sh).
    Avx2Streaming = 3,
    // The best of the vector levels, with `rep movsb` for whole-plane copies of kStringCopyFrom
    // bytes or more: where the processor reports ERMS, with or without AVX2.
    Erms = 4,
    // The AVX2 rows with the RGB conversion in AVX-512 (with the byte permutes, VBMI), where the
    // processor has it and the system keeps the ZMM state. In the list below the string copy,
    // which builds on it.
    Avx512 = 5,
};

// The shortest whole-plane copy the Erms level leaves to `rep movsb`; shorter ones go to the level
// below. Measured on AMD Zen 4 under Wine with the buffers in the caches (the plane copy table of
// scripts/bench.sh): at 4 KB the AVX2 loop is faster, at 8 KB it depends on the alignment, from
// 16 KB on the string copy is never slower and from 32 KB on it takes 0.6-0.95 of the loop's time.
constexpr std::size_t kStringCopyFrom = 16 * 1024;

// The rows of the chosen level: the best this build and processor have (of the levels chosen by
// themselves), unless SelectRowLevel chose another. Chosen on first use; safe to call from any thread.
const RowKernels& Kernels();

// For tests and benchmarks only: the levels this build can run on this processor, lowest first;
// the one Kernels() gives unless SelectRowLevel chose another; makes `level` the one Kernels()
// gives (false, and no change, for one it cannot run); the name of a level.
std::vector<RowLevel> AvailableRowLevels();
RowLevel BestRowLevel();
bool SelectRowLevel(RowLevel level);
const char* RowLevelName(RowLevel level);

// Each level's files: replace the rows they do better in `rows`.
void UseSse2Rows(RowKernels& rows);
void UseSse2MirrorRows(RowKernels& rows);
void UseSse2FilterRows(RowKernels& rows);
void UseAvx2Rows(RowKernels& rows);
void UseAvx2MirrorRows(RowKernels& rows);
void UseAvx2FilterRows(RowKernels& rows);
void UseAvx2StreamingRows(RowKernels& rows);
void UseAvx512Rows(RowKernels& rows);
void UseErmsRows(RowKernels& rows);

}  // namespace ScaleRows

#endif
