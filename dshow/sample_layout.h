// Frames in buffers whose rows are farther apart than the picture is wide. A renderer may hand out
// buffers of a wider stride than the negotiated width (it attaches a media type whose biWidth is
// the stride, to match its surfaces); the frame is then written straight into that buffer at the
// stride. This decides what the stride means for a layout: the bytes from one row of the first
// plane to the next, and the bytes the frame takes at it. Pure logic: no Windows headers.
#pragma once

#include <cstdint>

#include "dshow/video_format_catalogue.h"

namespace DShow {

struct StridedLayout {
    // Bytes from the start of one row of the first plane (luma, or the packed pixels) to the next.
    // The other planes follow as the layout has them at that stride: NV12's chroma rows at the
    // same pitch, I420's and YV12's chroma planes at half of it, RGB bottom row first.
    int32_t pitch = 0;
    int64_t bytes = 0;  // the frame's bytes at that stride: what a buffer must hold
};

// The layout of a frame of code at width x height in a buffer of strideWidth pixels a row, for
// the uncompressed layouts whose rows are whole bytes: the 4:2:0 planar ones (I420, YV12, NV12),
// the packed ones (YUY2, YVYU, UYVY, RGB32, ARGB32) and RGB24, whose rows start on 4-byte
// boundaries, as BI_RGB bitmaps require. False for any other code, a size that is not positive, a
// stride narrower than the picture, an odd width, height or stride for the 4:2:0 layouts, or a
// frame whose bytes would not fit in 31 bits.
bool StridedLayoutOf(VideoFormat code, int32_t width, int32_t height, int32_t strideWidth, StridedLayout& layout);

}  // namespace DShow
