/*
 * Translates between VideoFormat codes and DirectShow media types, and manages the memory those
 * types own. Building goes from a code through the catalogue to a filled header; reading goes from
 * the subtype, or failing that the bitmap header, back to a code. Ownership rests on one pair:
 * DeepCopyMediaType takes a block and a reference, ClearMediaType gives them back. The clone
 * functions and the MediaType class are built on that pair, so a change to one half must be
 * matched in the other.
 */
#include "dshow/video_formats.h"

#include <dvdmedia.h>

#include <cstring>

namespace DShow {

GUID SubtypeOf(VideoFormat code) {
    switch (code) {
        case VideoFormat::ARGB32: return MEDIASUBTYPE_ARGB32;
        case VideoFormat::RGB32: return MEDIASUBTYPE_RGB32;
        case VideoFormat::RGB24: return MEDIASUBTYPE_RGB24;
        case VideoFormat::I420: return MEDIASUBTYPE_I420;
        case VideoFormat::NV12: return MEDIASUBTYPE_NV12;
        case VideoFormat::YV12: return MEDIASUBTYPE_YV12;
        case VideoFormat::Y800: return MEDIASUBTYPE_Y800;
        case VideoFormat::YVYU: return MEDIASUBTYPE_YVYU;
        case VideoFormat::YUY2: return MEDIASUBTYPE_YUY2;
        case VideoFormat::UYVY: return MEDIASUBTYPE_UYVY;
        case VideoFormat::MJPG: return MEDIASUBTYPE_MJPG;
        case VideoFormat::H264: return MEDIASUBTYPE_H264;
        // A media type built for HDYC has no subtype to go by, but its biCompression still holds
        // the FourCC, through which VideoFormatOf finds the code again.
        case VideoFormat::HDYC:
        default: return GUID_NULL;
    }
}

void BuildVideoMediaType(AM_MEDIA_TYPE& out, VideoFormat code, int32_t width, int32_t height,
                         REFERENCE_TIME frameInterval) {
    // Old pointers are erased here without being freed, so a MediaType passed in must be empty.
    // The zeros also stand as the empty format block if the allocation below fails.
    std::memset(&out, 0, sizeof out);
    const int32_t imageSize = ImageSizeOf(code, width, height);

    auto* info = static_cast<VIDEOINFOHEADER*>(CoTaskMemAlloc(sizeof(VIDEOINFOHEADER)));
    if (info) {
        std::memset(info, 0, sizeof *info);
        info->rcSource = RECT{0, 0, LONG(width), LONG(height)};
        info->rcTarget = info->rcSource;
        info->dwBitRate = BitRateOf(imageSize, frameInterval);
        info->dwBitErrorRate = 0;
        info->AvgTimePerFrame = frameInterval;
        BITMAPINFOHEADER& bmi = info->bmiHeader;
        bmi.biSize = sizeof(BITMAPINFOHEADER);
        bmi.biWidth = width;
        bmi.biHeight = height;
        bmi.biPlanes = PlaneCountOf(code);
        bmi.biBitCount = BitsPerPixelOf(code);
        bmi.biCompression = BitmapCompressionOf(code);
        bmi.biSizeImage = DWORD(imageSize);
        out.cbFormat = sizeof(VIDEOINFOHEADER);
        out.pbFormat = reinterpret_cast<BYTE*>(info);
    }
    out.majortype = MEDIATYPE_Video;
    out.subtype = SubtypeOf(code);
    out.lSampleSize = ULONG(imageSize);
    out.bFixedSizeSamples = TRUE;
    out.bTemporalCompression = FALSE;
    out.formattype = FORMAT_VideoInfo;
    out.pUnk = nullptr;
}

bool VideoFormatOf(const AM_MEDIA_TYPE* mediaType, VideoFormat& code) {
    if (!mediaType || mediaType->majortype != MEDIATYPE_Video) return false;

    // The references bind to GUIDs of static storage, so the static table may keep them beyond the
    // call that first fills it.
    struct SubtypeCode {
        const GUID& subtype;
        VideoFormat code;
    };
    // First match wins: IYUV is reported as I420.
    static const SubtypeCode kSubtypes[] = {
        {MEDIASUBTYPE_RGB24, VideoFormat::RGB24}, {MEDIASUBTYPE_RGB32, VideoFormat::RGB32},
        {MEDIASUBTYPE_ARGB32, VideoFormat::ARGB32}, {MEDIASUBTYPE_I420, VideoFormat::I420},
        {MEDIASUBTYPE_IYUV, VideoFormat::I420},   {MEDIASUBTYPE_YV12, VideoFormat::YV12},
        {MEDIASUBTYPE_NV12, VideoFormat::NV12},   {MEDIASUBTYPE_Y800, VideoFormat::Y800},
        {MEDIASUBTYPE_YVYU, VideoFormat::YVYU},   {MEDIASUBTYPE_YUY2, VideoFormat::YUY2},
        {MEDIASUBTYPE_UYVY, VideoFormat::UYVY},   {MEDIASUBTYPE_H264, VideoFormat::H264},
        {MEDIASUBTYPE_MJPG, VideoFormat::MJPG},
    };
    // The subtype outranks the header: a type whose subtype says NV12 is NV12 even if its
    // biCompression still names another layout.
    for (const SubtypeCode& entry : kSubtypes) {
        if (IsEqualGUID(mediaType->subtype, entry.subtype)) {
            code = entry.code;
            return true;
        }
    }
    const BITMAPINFOHEADER* bmi = BitmapHeaderOf(mediaType);
    return bmi && VideoFormatOfFourCC(bmi->biCompression, code);
}

const BITMAPINFOHEADER* BitmapHeaderOf(const AM_MEDIA_TYPE* mediaType) {
    if (!mediaType || !mediaType->pbFormat) return nullptr;
    size_t offset;
    if (IsEqualGUID(mediaType->formattype, FORMAT_VideoInfo)) {
        offset = offsetof(VIDEOINFOHEADER, bmiHeader);
    } else if (IsEqualGUID(mediaType->formattype, FORMAT_VideoInfo2)) {
        offset = offsetof(VIDEOINFOHEADER2, bmiHeader);
    } else {
        return nullptr;
    }
    // The block must reach the end of the bitmap header, 48 + 40 = 88 bytes for FORMAT_VideoInfo
    // and 72 + 40 = 112 for FORMAT_VideoInfo2. A client supplies cbFormat, so it is checked before
    // the pointer is formed.
    if (mediaType->cbFormat < offset + sizeof(BITMAPINFOHEADER)) return nullptr;
    return reinterpret_cast<const BITMAPINFOHEADER*>(mediaType->pbFormat + offset);
}

// The result points into the media type's own format block and dies with it. FORMAT_VideoInfo2
// gives null here, although BitmapHeaderOf can read it.
const VIDEOINFOHEADER* VideoInfoOf(const AM_MEDIA_TYPE* mediaType) {
    if (!mediaType || !mediaType->pbFormat || !IsEqualGUID(mediaType->formattype, FORMAT_VideoInfo) ||
        mediaType->cbFormat < sizeof(VIDEOINFOHEADER)) {
        return nullptr;
    }
    return reinterpret_cast<const VIDEOINFOHEADER*>(mediaType->pbFormat);
}

HRESULT DeepCopyMediaType(AM_MEDIA_TYPE* destination, const AM_MEDIA_TYPE* source) {
    // S_FALSE passes SUCCEEDED, so a caller that may hold a null pointer has to compare with S_OK.
    if (!destination || !source) return S_FALSE;
    *destination = *source;
    if (source->cbFormat != 0 && source->pbFormat) {
        destination->pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(source->cbFormat));
        if (!destination->pbFormat) {
            // With no block and no pUnk left, running ClearMediaType on the failed copy does
            // nothing, which the temporary in CopyFrom relies on.
            destination->cbFormat = 0;
            destination->pUnk = nullptr;  // no reference was taken, so none may be released later
            return E_OUTOFMEMORY;
        }
        std::memcpy(destination->pbFormat, source->pbFormat, source->cbFormat);
    }
    // The reference is taken only after the last step that can fail, so the error path has none to
    // give back.
    if (destination->pUnk) destination->pUnk->AddRef();
    return S_OK;
}

void ClearMediaType(AM_MEDIA_TYPE& mediaType) {
    // Zeroing what was freed makes a second call harmless. The other fields keep their values;
    // Reset is the one that zeroes them all.
    if (mediaType.cbFormat != 0) {
        CoTaskMemFree(mediaType.pbFormat);
        mediaType.cbFormat = 0;
        mediaType.pbFormat = nullptr;
    }
    if (mediaType.pUnk) {
        mediaType.pUnk->Release();
        mediaType.pUnk = nullptr;
    }
}

AM_MEDIA_TYPE* CloneMediaType(const AM_MEDIA_TYPE& source) {
    auto* copy = static_cast<AM_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
    if (!copy) return nullptr;
    std::memset(copy, 0, sizeof *copy);
    if (FAILED(DeepCopyMediaType(copy, &source))) {
        // A failed deep copy owns nothing, so only the record itself has to be freed.
        CoTaskMemFree(copy);
        return nullptr;
    }
    return copy;
}

void FreeClonedMediaType(AM_MEDIA_TYPE* mediaType) {
    if (!mediaType) return;
    ClearMediaType(*mediaType);
    CoTaskMemFree(mediaType);
}

MediaType::MediaType() noexcept : AM_MEDIA_TYPE() {}

MediaType::MediaType(MediaType&& other) noexcept : AM_MEDIA_TYPE(other) {
    // Both objects hold the same pointers at this point; without zeroing the source, its
    // destructor would free the block and release pUnk a second time.
    static_cast<AM_MEDIA_TYPE&>(other) = AM_MEDIA_TYPE();
}

MediaType& MediaType::operator=(MediaType&& other) noexcept {
    // On self-assignment Reset would destroy the very contents to be moved. Otherwise it empties
    // this object first, so the swap leaves other all zero.
    if (this != &other) {
        Reset();
        Swap(other);
    }
    return *this;
}

MediaType::~MediaType() { ClearMediaType(*this); }

HRESULT MediaType::CopyFrom(const AM_MEDIA_TYPE& source) {
    // The copy is made aside and swapped in only on success. Its destructor then frees the
    // previous contents, and source may even be this object.
    MediaType copy;
    const HRESULT hr = DeepCopyMediaType(&copy, &source);
    if (SUCCEEDED(hr)) Swap(copy);
    return hr;
}

void MediaType::Reset() noexcept {
    ClearMediaType(*this);
    static_cast<AM_MEDIA_TYPE&>(*this) = AM_MEDIA_TYPE();
}

void MediaType::Swap(MediaType& other) noexcept {
    // Working through the base type gives plain field copies: the pointers change owner with no
    // allocation and no AddRef or Release, so the swap cannot fail.
    AM_MEDIA_TYPE& mine = *this;
    AM_MEDIA_TYPE& theirs = other;
    const AM_MEDIA_TYPE kept = mine;
    mine = theirs;
    theirs = kept;
}

}  // namespace DShow
