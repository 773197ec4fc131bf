/*
 * Translates between FrameFormat and Media Foundation media types. Both directions go through
 * SubtypeOf, so a type built here from a layout is matched back by the same subtype.
 */
#include "mf/media_types.h"

GUID SubtypeOf(FrameLayout layout) {
    switch (layout) {
        case FrameLayout::Nv12: return MFVideoFormat_NV12;
        case FrameLayout::Yuy2: return MFVideoFormat_YUY2;
        default: return GUID_NULL;
    }
}

HRESULT NewMediaType(const FrameFormat& format, IMFMediaType** type) {
    if (type == nullptr) return E_POINTER;
    *type = nullptr;
    IMFMediaType* made = nullptr;
    HRESULT hr = MFCreateMediaType(&made);
    if (FAILED(hr)) return hr;
    // The format holds a frame interval, while the media type wants a rate as numerator and
    // denominator.
    const FrameRate rate = FrameRateOf(format.frameInterval);
    // The whole list runs in order before any result is looked at, so a failed setter does not
    // stop the later ones; the loop below then returns the first failure.
    const HRESULT steps[] = {
        made->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video),
        made->SetGUID(MF_MT_SUBTYPE, SubtypeOf(format.layout)),
        MFSetAttributeSize(made, MF_MT_FRAME_SIZE, UINT32(format.width), UINT32(format.height)),
        MFSetAttributeRatio(made, MF_MT_FRAME_RATE, rate.numerator, rate.denominator),
        MFSetAttributeRatio(made, MF_MT_PIXEL_ASPECT_RATIO, 1, 1),
        made->SetUINT32(MF_MT_INTERLACE_MODE, MFVideoInterlace_Progressive),
        made->SetUINT32(MF_MT_ALL_SAMPLES_INDEPENDENT, TRUE),
        made->SetUINT32(MF_MT_FIXED_SIZE_SAMPLES, TRUE),
        made->SetUINT32(MF_MT_SAMPLE_SIZE, UINT32(FrameBytes(format))),
        made->SetUINT32(MF_MT_DEFAULT_STRIDE, UINT32(StreamStride(format))),
        made->SetUINT32(MF_MT_YUV_MATRIX, MFVideoTransferMatrix_BT601),
        made->SetUINT32(MF_MT_VIDEO_NOMINAL_RANGE, MFNominalRange_16_235),
    };
    for (HRESULT step : steps) {
        if (FAILED(step)) {
            // This is the only reference: a failure drops it and leaves the caller's pointer null,
            // while success hands it to the caller.
            made->Release();
            return step;
        }
    }
    *type = made;
    return S_OK;
}

bool StreamFormatOfType(IMFMediaType* type, const std::vector<FrameFormat>& list, FrameFormat& format) {
    if (type == nullptr) return false;
    GUID subtype = GUID_NULL;
    UINT32 width = 0, height = 0, numerator = 0, denominator = 0;
    // A type lacking its subtype, size or rate matches nothing, and the format is left untouched.
    if (FAILED(type->GetGUID(MF_MT_SUBTYPE, &subtype)) ||
        FAILED(MFGetAttributeSize(type, MF_MT_FRAME_SIZE, &width, &height)) ||
        FAILED(MFGetAttributeRatio(type, MF_MT_FRAME_RATE, &numerator, &denominator)))
        return false;
    for (FrameLayout layout : kStreamLayouts) {
        // The first layout with this subtype decides: if the list lacks its size or rate, no other
        // layout is tried.
        if (IsEqualGUID(subtype, SubtypeOf(layout)))
            return FindStreamFormat(list, layout, int32_t(width), int32_t(height), {numerator, denominator}, format);
    }
    return false;
}
