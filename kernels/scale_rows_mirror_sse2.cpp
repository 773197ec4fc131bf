// The SSE2 mirror rows, for x86 and x86-64 builds; compiled with SSE2 enabled, run only where the
// processor has it (kernels/scale_rows.cpp). Rows shorter than one step go to the plain rows.
#include <emmintrin.h>

#include "kernels/scale_row_steps.h"
#include "kernels/scale_rows.h"

namespace ScaleRows {
namespace {

VCAM_ALWAYS_INLINE __m128i Load(const Byte* in) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(in)); }

VCAM_ALWAYS_INLINE void Store(Byte* out, __m128i bytes) { _mm_storeu_si128(reinterpret_cast<__m128i*>(out), bytes); }

// Eight 16-bit units in reverse order: the words of each half, then the halves.
VCAM_ALWAYS_INLINE __m128i ReverseWords(__m128i v) {
    v = _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, 0x1B), 0x1B);
    return _mm_shuffle_epi32(v, 0x4E);
}

// Sixteen bytes in reverse order: the two bytes of each word swapped, then the words reversed.
VCAM_ALWAYS_INLINE __m128i ReverseBytes(__m128i v) {
    return ReverseWords(_mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8)));
}

void MirrorBytes(Byte* out, const Byte* in, std::size_t count) {
    if (count < 16) return kPlainRows.mirrorBytes(out, in, count);
    OverlappingSteps(count, 16, [=](std::size_t j) { Store(out + j, ReverseBytes(Load(in + count - j - 16))); });
}

void MirrorPairs(Byte* out, const Byte* in, std::size_t count) {
    if (count < 8) return kPlainRows.mirrorPairs(out, in, count);
    OverlappingSteps(count, 8, [=](std::size_t j) { Store(out + 2 * j, ReverseWords(Load(in + 2 * (count - j - 8)))); });
}

// Sixteen reversed pairs, eight in each register, as sixteen U and sixteen V bytes.
void MirrorSplitPairs(Byte* u, Byte* v, const Byte* in, std::size_t count) {
    if (count < 16) return kPlainRows.mirrorSplitPairs(u, v, in, count);
    const __m128i low = _mm_set1_epi16(0x00FF);
    OverlappingSteps(count, 16, [=](std::size_t j) {
        const __m128i a = ReverseWords(Load(in + 2 * (count - j - 8)));
        const __m128i b = ReverseWords(Load(in + 2 * (count - j - 16)));
        Store(u + j, _mm_packus_epi16(_mm_and_si128(a, low), _mm_and_si128(b, low)));
        Store(v + j, _mm_packus_epi16(_mm_srli_epi16(a, 8), _mm_srli_epi16(b, 8)));
    });
}

}  // namespace

void UseSse2MirrorRows(RowKernels& rows) {
    rows.mirrorBytes = MirrorBytes;
    rows.mirrorPairs = MirrorPairs;
    rows.mirrorSplitPairs = MirrorSplitPairs;
}

}  // namespace ScaleRows
