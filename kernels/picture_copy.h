// Whole pictures that are already in the target's layout and size, written at the target's
// strides: a prepared picture (the camera's placeholder, a kept frame) copied into a sample's
// planes, a sample's planes copied out, and a plain fill. Each row goes through the row kernels'
// copy (kernels/scale_rows.h), a whole plane in one copy where both sides hold it without gaps, and
// only the rows' own bytes (ScalePlaneRowBytes) are written: the bytes between the end of a row and
// the start of the next, and a packed RGB row's padding, are never touched. Pure logic.
#ifndef VCAM_KERNELS_PICTURE_COPY_H
#define VCAM_KERNELS_PICTURE_COPY_H

#include <cstdint>

#include "kernels/frame_scaler.h"

// Copies the picture of this layout and size from the planes of `from` into those of `to`. True
// when it copied; false, with nothing written, for a size that is no picture (ScaleTargetBytes 0),
// or when a plane with rows has no memory or a stride shorter than its rows on either side. The two
// pictures must not overlap.
bool CopyPicture(ScaleMode mode, ScaleSize size, const ScalePicture& from, const ScaleTarget& to);

// Sets every byte of every row of the picture of this layout and size to `value`; false, with
// nothing written, as CopyPicture for `to`.
bool FillPicture(ScaleMode mode, ScaleSize size, std::uint8_t value, const ScaleTarget& to);

#endif
