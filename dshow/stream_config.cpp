// OutputPin's IAMStreamConfig face (formats offered and chosen) and IKsPropertySet face (the pin
// category).
#include <cstring>
#include <mutex>
#include <utility>

#include "dshow/output_pin.h"

namespace DShow {
namespace {

// The recorded values of a media type a client proposes, or false when the pin cannot describe
// its samples with it: not video, not FORMAT_VideoInfo, no whole VIDEOINFOHEADER, a layout outside
// the catalogue, a size that is not positive or whose frames would not fit in 32 bits.
bool RecordedValuesOf(const AM_MEDIA_TYPE& mediaType, PinFormat& recorded) {
    if (!IsEqualGUID(mediaType.majortype, MEDIATYPE_Video)) return false;
    const VIDEOINFOHEADER* info = VideoInfoOf(&mediaType);
    if (!info) return false;
    VideoFormat code;
    if (!VideoFormatOf(&mediaType, code)) return false;
    const LONG width = info->bmiHeader.biWidth;
    const LONG height = info->bmiHeader.biHeight;
    if (width <= 0 || height <= 0) return false;
    if (BitsPerPixelOf(code) != 0 && ImageSizeOf(code, width, height) == 0) return false;
    recorded = PinFormat{code, width, height, info->AvgTimePerFrame};
    return true;
}

}  // namespace

// ---- IAMStreamConfig

STDMETHODIMP OutputPin::SetFormat(AM_MEDIA_TYPE* mediaType) {
    if (!mediaType) return VFW_E_INVALIDMEDIATYPE;
    PinFormat recorded;
    if (!RecordedValuesOf(*mediaType, recorded)) return VFW_E_INVALIDMEDIATYPE;
    MediaType copy;
    if (FAILED(copy.CopyFrom(*mediaType))) return E_OUTOFMEMORY;
    // On a connected pin the new format takes the path of a run-time format change: the next
    // acquisition renegotiates the allocator for it (on the delivering thread, which may be
    // writing into a sample right now), and the next sample announces it.
    std::lock_guard<ReentrantLock> connecting(connectLock_);
    ApplyCurrentFormat(std::move(copy), recorded, false);
    return S_OK;
}

STDMETHODIMP OutputPin::GetFormat(AM_MEDIA_TYPE** mediaType) {
    if (!mediaType) return E_POINTER;
    std::lock_guard<SlimLock> guard(stateLock_);
    *mediaType = CloneMediaType(currentFormat_);
    return *mediaType ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP OutputPin::GetNumberOfCapabilities(int* count, int* size) {
    if (!count || !size) return E_POINTER;
    *count = int(MediaTypeCount());
    *size = sizeof(VIDEO_STREAM_CONFIG_CAPS);
    return S_OK;
}

STDMETHODIMP OutputPin::GetStreamCaps(int index, AM_MEDIA_TYPE** mediaType, BYTE* caps) {
    if (!mediaType || !caps) return E_POINTER;
    const int64_t count = MediaTypeCount();
    if (index > count - 1) return S_FALSE;
    if (index < 0) return E_INVALIDARG;

    AM_MEDIA_TYPE* copy = CloneMediaTypeAt(ULONG(index));
    const VIDEOINFOHEADER* info = VideoInfoOf(copy);
    if (!info) {
        FreeClonedMediaType(copy);
        return E_OUTOFMEMORY;
    }
    const LONG w = info->bmiHeader.biWidth;
    const LONG h = info->bmiHeader.biHeight;
    VIDEO_STREAM_CONFIG_CAPS record;
    std::memset(&record, 0, sizeof record);
    record.guid = FORMAT_VideoInfo;
    record.VideoStandard = 0;
    record.InputSize = SIZE{w, h};
    record.MinCroppingSize = record.MaxCroppingSize = SIZE{w, h};
    record.CropGranularityX = w;
    record.CropGranularityY = h;
    record.MinOutputSize = record.MaxOutputSize = SIZE{w, h};
    record.MinFrameInterval = record.MaxFrameInterval = info->AvgTimePerFrame;
    record.MinBitsPerSecond = record.MaxBitsPerSecond = LONG(info->dwBitRate);
    std::memcpy(caps, &record, sizeof record);
    *mediaType = copy;
    return S_OK;
}

// ---- IKsPropertySet

STDMETHODIMP OutputPin::Set(REFGUID, DWORD, LPVOID, DWORD, LPVOID, DWORD) { return E_NOTIMPL; }

STDMETHODIMP OutputPin::Get(REFGUID propertySet, DWORD id, LPVOID, DWORD, LPVOID propertyData,
                            DWORD propertySize, DWORD* returned) {
    if (!IsEqualGUID(propertySet, AMPROPSETID_Pin)) return E_PROP_SET_UNSUPPORTED;
    if (id != AMPROPERTY_PIN_CATEGORY) return E_PROP_ID_UNSUPPORTED;
    if (!propertyData && !returned) return E_POINTER;
    if (returned) *returned = sizeof(GUID);
    if (!propertyData) return S_OK;  // a size query
    if (propertySize < sizeof(GUID)) return E_UNEXPECTED;
    std::memcpy(propertyData, &PIN_CATEGORY_CAPTURE, sizeof(GUID));
    return S_OK;
}

STDMETHODIMP OutputPin::QuerySupported(REFGUID propertySet, DWORD id, DWORD* support) {
    if (!IsEqualGUID(propertySet, AMPROPSETID_Pin)) return E_PROP_SET_UNSUPPORTED;
    if (id != AMPROPERTY_PIN_CATEGORY) return E_PROP_ID_UNSUPPORTED;
    if (support) *support = KSPROPERTY_SUPPORT_GET;
    return S_OK;
}

}  // namespace DShow
