// The nearest-neighbour plane walks of kernels/frame_scaler.h: which source rows each target row
// reads, runs of target rows that read the same ones, edges and corner cases, for one source view
// into one target view. The rows themselves are kernels/scale_rows.h's. Internal to kernels/.
#ifndef VCAM_KERNELS_SCALE_NEAREST_H
#define VCAM_KERNELS_SCALE_NEAREST_H

#include "kernels/scale_rows.h"
#include "kernels/scale_views.h"

namespace ScaleNearest {

// Writes the target view, sampled from the source view by the rules of kernels/frame_scaler.h
// (equal, even sizes as plane copies). Both views are valid and non-empty.
void Scale(const ScaleRows::RowKernels& k, const ScaleViews::SourceView& source, const ScaleViews::TargetView& target);

}  // namespace ScaleNearest

#endif
