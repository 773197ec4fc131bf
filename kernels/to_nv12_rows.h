// The row kernels of the conversions into NV12 (kernels/to_nv12.h): one table per instruction
// set, each a constant of its own file, and the choice of the best one this processor runs.
// kernels/to_nv12_rows_plain.cpp holds the plain rows, the reference every other level matches
// byte for byte; kernels/to_nv12_rows_sse2.cpp and kernels/to_nv12_rows_avx2.cpp the vector rows
// (x86 builds only, each file alone compiled with its instruction set). A vector row does its
// wide steps and hands the rest of its row to the plain row of the same job.
//
// No row allocates, and nothing here needs the C++ runtime library (no static object with a
// constructor, no exception): the feeding library links these into C programs. Every row writes
// only its outputs and reads only the bytes of its inputs' pixels. Pure logic: no platform headers.
#ifndef VCAM_KERNELS_TO_NV12_ROWS_H
#define VCAM_KERNELS_TO_NV12_ROWS_H

#include <cstddef>
#include <cstdint>

namespace ToNv12Rows {

using Byte = std::uint8_t;

// width is even and at least 2 in every row below; pairs at least 1.
struct RowKernels {
    // A pair of rows of width pixels (the tops and bottoms of a row of 2 x 2 blocks) to width
    // luma bytes for each and width / 2 (U, V) pairs: each pixel is read once for all three.
    void (*bgraRows)(const Byte* top, const Byte* bottom, Byte* yTop, Byte* yBottom, Byte* uv, std::int32_t width);
    void (*bgr24Rows)(const Byte* top, const Byte* bottom, Byte* yTop, Byte* yBottom, Byte* uv, std::int32_t width);
    // pairs U bytes and as many V bytes to pairs (U, V).
    void (*mergeUv)(const Byte* u, const Byte* v, Byte* uv, std::int32_t pairs);
    // count bytes from in to out.
    void (*copyBytes)(Byte* out, const Byte* in, std::size_t count);
};

// The levels, lowest first; a processor that runs one runs those before it.
enum class RowLevel : std::int32_t {
    Plain = 0,
    Sse2 = 1,
    Avx2 = 2,
    // The AVX2 rows, with planes and rows of 256 bytes or more copied by the string move
    // (rep movsb), where the processor makes it fast (ERMS): measured at libyuv's plane copy and a
    // quarter faster than the C runtime's memcpy under Wine 8 on AMD Zen, and for the 1280-byte
    // rows of a padded NV12 frame too (1.00 of libyuv against 1.03-1.10 with memcpy).
    Avx2Erms = 3,
};
constexpr std::int32_t kRowLevelCount = 4;

// The rows of the best level this build and processor run. Chosen on first use; safe from any
// thread (threads that race to the first use choose the same table).
const RowKernels& BestRows();

// The rows of one level; null where this build or this processor cannot run it.
const RowKernels* RowsOf(RowLevel level);
const char* RowLevelName(RowLevel level);

// Each level's table.
extern const RowKernels kPlainRows;
#if defined(__i386__) || defined(__x86_64__)
extern const RowKernels kSse2Rows;
extern const RowKernels kAvx2Rows;
extern const RowKernels kAvx2ErmsRows;
#endif

// The plain rows by name: the tails of the vector rows.
void PlainBgraRows(const Byte* top, const Byte* bottom, Byte* yTop, Byte* yBottom, Byte* uv, std::int32_t width);
void PlainBgr24Rows(const Byte* top, const Byte* bottom, Byte* yTop, Byte* yBottom, Byte* uv, std::int32_t width);
void PlainMergeUv(const Byte* u, const Byte* v, Byte* uv, std::int32_t pairs);

}  // namespace ToNv12Rows

#endif
