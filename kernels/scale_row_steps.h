// How the vector rows of every level step along a row. Internal to the row files, and on purpose
// with internal linkage: each level's file is built with its own instruction set and must keep its
// own copy (an inline function shared by several files could be kept by the linker in its AVX2
// form for every caller, kernels/scale_rows_avx2.cpp explains).
#ifndef VCAM_KERNELS_SCALE_ROW_STEPS_H
#define VCAM_KERNELS_SCALE_ROW_STEPS_H

#include <cstddef>

#include "kernels/scale_stepping.h"

namespace ScaleRows {
namespace {

// put(j) for the steps of `step` elements from the front of a row of `count`, the last one moved
// back to end with the row where the count is no multiple of the step: it then writes some
// elements a second time with the same values, which spares a tail of single elements, and
// nothing is read back. Only for rows of at least one step.
template <class Put>
VCAM_ALWAYS_INLINE void OverlappingSteps(std::size_t count, std::size_t step, Put&& put) {
    std::size_t j = 0;
    for (; j + step <= count; j += step) put(j);
    if (j < count) put(count - step);
}

// As OverlappingSteps, two steps at a time where the row still has them: two independent loads in
// flight, which the mirror rows' reversed reads need to keep up with the stores.
template <class Put>
VCAM_ALWAYS_INLINE void OverlappingStepPairs(std::size_t count, std::size_t step, Put&& put) {
    std::size_t j = 0;
    for (; j + 2 * step <= count; j += 2 * step) {
        put(j);
        put(j + step);
    }
    for (; j + step <= count; j += step) put(j);
    if (j < count) put(count - step);
}

}  // namespace
}  // namespace ScaleRows

#endif
