// Frames in buffers whose rows are farther apart than the picture is wide. A renderer may hand out
// buffers of a wider stride than the negotiated width (it attaches a media type whose biWidth is
// the stride); the frame writer writes rows of the picture's own width, and this copies them into
// place. Pure logic: no Windows headers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dshow/video_format_catalogue.h"

namespace DShow {

// One plane: rows of rowBytes, sourceStride bytes apart from sourceOffset in the tightly written
// frame, targetStride bytes apart from targetOffset in the strided buffer.
struct PlaneCopy {
    int64_t sourceOffset = 0;
    int64_t targetOffset = 0;
    int32_t rows = 0;
    int32_t rowBytes = 0;
    int32_t sourceStride = 0;
    int32_t targetStride = 0;
};

struct StridedLayout {
    int planeCount = 0;
    PlaneCopy planes[3];
    int64_t sourceBytes = 0;  // the tightly written frame
    int64_t targetBytes = 0;  // the strided buffer's frame
};

// The layout of a frame of code at width x height in a buffer of strideWidth pixels a row, for
// the uncompressed layouts whose rows are whole bytes: the 4:2:0 planar ones (I420, YV12, NV12),
// the packed ones (YUY2, YVYU, UYVY, RGB32, ARGB32) and RGB24, whose rows start on 4-byte
// boundaries in the frame and in the buffer alike, as BI_RGB bitmaps require. False for any other
// code, a size that is not positive, a stride narrower than the picture, an odd width, height or
// stride for the 4:2:0 layouts, or a frame whose bytes would not fit in 32 bits.
bool StridedLayoutOf(VideoFormat code, int32_t width, int32_t height, int32_t strideWidth, StridedLayout& layout);

// Copies the tightly written frame (layout.sourceBytes) into target (layout.targetBytes); the
// bytes between the rows are left as they are.
void CopyToStrided(const StridedLayout& layout, const uint8_t* source, uint8_t* target);

}  // namespace DShow
