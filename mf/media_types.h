// The stream's formats as Media Foundation media types, and back. Windows only.
#ifndef VCAM_MF_MEDIA_TYPES_H
#define VCAM_MF_MEDIA_TYPES_H

#include "mf/mf_platform.h"

#include <vector>

#include "mf/stream_formats.h"

// The media type subtype of a layout (MFVideoFormat_NV12, MFVideoFormat_YUY2); GUID_NULL for any
// other.
GUID SubtypeOf(FrameLayout layout);

// A new media type describing the format completely: size, rate, square pixels, progressive,
// fixed-size independent samples, the frame's bytes and stride, and the colour the camera's
// frames are in (BT.601 matrix, 16-235 range, as the producer's NV12 and the placeholder).
HRESULT NewMediaType(const FrameFormat& format, IMFMediaType** type);

// The entry of the list that the media type names by subtype, size and rate; false when none does.
bool StreamFormatOfType(IMFMediaType* type, const std::vector<FrameFormat>& list, FrameFormat& format);

#endif
