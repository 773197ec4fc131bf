// OutputPin's IAMStreamConfig face (formats offered and chosen) and IKsPropertySet face (the pin
// category), and the rules of what the pin accepts: which media types it can fill, what a
// connection proposes, and how a chosen format reaches a connected downstream pin.
#include <cstring>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#include "dshow/output_filter.h"
#include "dshow/output_pin.h"

using Microsoft::WRL::ComPtr;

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
    if (ImageSizeOf(code, width, height) <= 0) return false;  // compressed, or too large
    recorded = PinFormat{code, width, height, info->AvgTimePerFrame};
    return true;
}

// Whether a media type leaves a field open (GUID_NULL), as the graph's partial types do.
bool IsComplete(const AM_MEDIA_TYPE& mediaType) {
    return !IsEqualGUID(mediaType.majortype, GUID_NULL) && !IsEqualGUID(mediaType.subtype, GUID_NULL) &&
           !IsEqualGUID(mediaType.formattype, GUID_NULL);
}

// Whether a format has every field a partial media type gives.
bool Matches(const AM_MEDIA_TYPE& format, const AM_MEDIA_TYPE& partial) {
    const auto fits = [](const GUID& given, const GUID& have) {
        return IsEqualGUID(given, GUID_NULL) || IsEqualGUID(given, have);
    };
    return fits(partial.majortype, format.majortype) && fits(partial.subtype, format.subtype) &&
           fits(partial.formattype, format.formattype);
}

}  // namespace

// ---- What the pin accepts

HRESULT OutputPin::AcceptedFormat(const AM_MEDIA_TYPE& proposed, MediaType& format, PinFormat& recorded) const {
    if (!RecordedValuesOf(proposed, recorded)) return VFW_E_INVALIDMEDIATYPE;
    bool offered = false;
    {
        std::lock_guard<Base::SlimLock> guard(stateLock_);
        for (const MediaType& entry : mediaTypes_) {
            VideoFormat code;
            offered = offered || (VideoFormatOf(&entry, code) && code == recorded.code);
        }
    }
    if (!offered) return VFW_E_INVALIDMEDIATYPE;
    if (FAILED(format.CopyFrom(proposed))) return E_OUTOFMEMORY;
    // A client may change the subtype of a media type it got from the pin and leave the rest (a
    // bit count of 12 in an RGB24 type): the samples are described by what they hold.
    const int32_t imageSize = ImageSizeOf(recorded.code, recorded.width, recorded.height);
    BITMAPINFOHEADER& bitmap = reinterpret_cast<VIDEOINFOHEADER*>(format.pbFormat)->bmiHeader;
    bitmap.biBitCount = BitsPerPixelOf(recorded.code);
    bitmap.biPlanes = PlaneCountOf(recorded.code);
    bitmap.biCompression = BitmapCompressionOf(recorded.code);
    bitmap.biSizeImage = DWORD(imageSize);
    format.lSampleSize = ULONG(imageSize);
    format.bFixedSizeSamples = TRUE;
    format.bTemporalCompression = FALSE;
    return S_OK;
}

HRESULT OutputPin::ConnectionCandidates(const AM_MEDIA_TYPE* requested, std::vector<Candidate>& candidates) const {
    try {
        if (requested && IsComplete(*requested)) {
            Candidate only{MediaType(), PinFormat{}, true};
            const HRESULT accepted = AcceptedFormat(*requested, only.format, only.recorded);
            if (accepted == E_OUTOFMEMORY) return accepted;
            if (FAILED(accepted)) return VFW_E_TYPE_NOT_ACCEPTED;
            candidates.push_back(std::move(only));
            return S_OK;
        }
        std::lock_guard<Base::SlimLock> guard(stateLock_);
        const auto add = [&](const MediaType& format, const PinFormat& recorded) {
            if (requested && !Matches(format, *requested)) return true;
            Candidate candidate{MediaType(), recorded, false};
            if (FAILED(candidate.format.CopyFrom(format))) return false;
            candidates.push_back(std::move(candidate));
            return true;
        };
        if (!add(currentFormat_, recorded_)) return E_OUTOFMEMORY;
        if (!formatChosen_) {
            for (const MediaType& entry : mediaTypes_) {
                const VIDEOINFOHEADER* info = VideoInfoOf(&entry);
                VideoFormat code;
                if (!info || !VideoFormatOf(&entry, code)) continue;
                const PinFormat recorded{code, info->bmiHeader.biWidth, info->bmiHeader.biHeight,
                                         info->AvgTimePerFrame};
                if (recorded != recorded_ && !add(entry, recorded)) return E_OUTOFMEMORY;
            }
        }
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return candidates.empty() ? VFW_E_NO_ACCEPTABLE_TYPES : S_OK;
}

bool OutputPin::ReconnectThroughGraph(const AM_MEDIA_TYPE& format, const PinFormat& recorded) {
    if (filter_->CurrentState() != State_Stopped) return false;
    ComPtr<IFilterGraph2> graph;
    if (const ComPtr<IFilterGraph> joined = filter_->Graph()) joined.As(&graph);
    // The graph disconnects both pins and connects them again with the new type (Connect below);
    // no lock is held, since it may do so on a thread of its own.
    if (!graph || FAILED(graph->ReconnectEx(static_cast<IPin*>(this), &format))) return false;
    std::lock_guard<Base::SlimLock> guard(stateLock_);
    return connectedPin_ && recorded_ == recorded;
}

bool OutputPin::DownstreamAccepts(VideoFormat code, int32_t width, int32_t height, REFERENCE_TIME frameInterval) {
    const ComPtr<IPin> connected = ConnectedPin();
    if (!connected) return true;
    MediaType proposed;
    BuildVideoMediaType(proposed, code, width, height, frameInterval);
    return proposed.pbFormat && connected->QueryAccept(&proposed) == S_OK;
}

// ---- IAMStreamConfig

STDMETHODIMP OutputPin::SetFormat(AM_MEDIA_TYPE* mediaType) {
    if (!mediaType) return VFW_E_INVALIDMEDIATYPE;
    MediaType format;
    PinFormat recorded;
    const HRESULT accepted = AcceptedFormat(*mediaType, format, recorded);
    if (FAILED(accepted)) return accepted;

    // A connected downstream pin is asked first: one that refuses keeps its connection as it was.
    // One that accepts is reconnected with the new type while the graph is stopped, so that it is
    // told by its own ReceiveConnection; otherwise the next acquisition renegotiates the allocator
    // (on the delivering thread, which may be writing into a sample right now) and the next sample
    // announces the type.
    const ComPtr<IPin> connected = ConnectedPin();
    if (connected && recorded != RecordedFormat()) {
        if (connected->QueryAccept(&format) != S_OK) return VFW_E_INVALIDMEDIATYPE;
        if (ReconnectThroughGraph(format, recorded)) {
            std::lock_guard<Base::SlimLock> guard(stateLock_);
            formatChosen_ = true;
            return S_OK;
        }
    }
    std::lock_guard<Base::ReentrantLock> connecting(connectLock_);
    ApplyCurrentFormat(std::move(format), recorded, false);
    std::lock_guard<Base::SlimLock> guard(stateLock_);
    formatChosen_ = true;
    return S_OK;
}

STDMETHODIMP OutputPin::GetFormat(AM_MEDIA_TYPE** mediaType) {
    if (!mediaType) return E_POINTER;
    std::lock_guard<Base::SlimLock> guard(stateLock_);
    *mediaType = CloneMediaType(currentFormat_);
    return *mediaType ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP OutputPin::GetNumberOfCapabilities(int* count, int* size) {
    if (!count || !size) return E_POINTER;
    *count = int(CapabilityCount());
    *size = sizeof(VIDEO_STREAM_CONFIG_CAPS);
    return S_OK;
}

STDMETHODIMP OutputPin::GetStreamCaps(int index, AM_MEDIA_TYPE** mediaType, BYTE* caps) {
    if (!mediaType || !caps) return E_POINTER;
    const int64_t count = CapabilityCount();
    if (index > count - 1) return S_FALSE;
    if (index < 0) return E_INVALIDARG;

    AM_MEDIA_TYPE* copy = CloneCapabilityAt(ULONG(index));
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
