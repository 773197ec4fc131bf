// The smooth filter's plane walks (ScaleFilter::Smooth in kernels/frame_scaler.h): each plane
// filtered one axis after the other, by the taps of kernels/scale_filter_taps.h and the blend and
// filter rows of kernels/scale_rows.h, then laid out. Internal to kernels/.
#ifndef VCAM_KERNELS_SCALE_SMOOTH_H
#define VCAM_KERNELS_SCALE_SMOOTH_H

#include "kernels/scale_rows.h"
#include "kernels/scale_views.h"

namespace ScaleSmooth {

// Writes the target view, filtered from the source view. Both views are valid and non-empty.
void Scale(const ScaleRows::RowKernels& k, const ScaleViews::SourceView& source, const ScaleViews::TargetView& target);

}  // namespace ScaleSmooth

#endif
