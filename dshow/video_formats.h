// Video media types: the subtype of each VideoFormat code, the builder of the framework's own
// media types, the conversion of a client's media type back to a code, and MediaType, the owning
// value in which the output pin keeps its formats.
#pragma once

#include <windows.h>
#include <dshow.h>

#include <cstdint>

#include "dshow/video_format_catalogue.h"

namespace DShow {

// FourCC-derived subtypes that mingw-w64's DirectShow headers lack (or keep only in codec headers).
// Defined here under their platform names; inside namespace DShow these are the ones found.
inline constexpr GUID MEDIASUBTYPE_I420 = {0x30323449, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};
inline constexpr GUID MEDIASUBTYPE_Y800 = {0x30303859, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};
inline constexpr GUID MEDIASUBTYPE_H264 = {0x34363248, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};

// The subtype of a code; GUID_NULL for HDYC and for every code outside the catalogue.
GUID SubtypeOf(VideoFormat code);

// Fills every field of out, which is taken as fresh storage (nothing in it is freed): a video
// media type with an 88-byte VIDEOINFOHEADER on task memory. When task memory runs out the media
// type is filled all the same but has no format block (cbFormat 0, pbFormat null).
void BuildVideoMediaType(AM_MEDIA_TYPE& out, VideoFormat code, int32_t width, int32_t height,
                         REFERENCE_TIME frameInterval);

// The code of a media type, from its subtype or else from its bitmap header's biCompression.
// False for a missing or non-video media type and for one whose subtype and FourCC are both unknown.
bool VideoFormatOf(const AM_MEDIA_TYPE* mediaType, VideoFormat& code);

// The BITMAPINFOHEADER inside a FORMAT_VideoInfo or FORMAT_VideoInfo2 format block, or null when
// the media type has another format type or a format block too short to hold it.
const BITMAPINFOHEADER* BitmapHeaderOf(const AM_MEDIA_TYPE* mediaType);

// The VIDEOINFOHEADER of a FORMAT_VideoInfo media type whose format block holds a whole one, or null.
const VIDEOINFOHEADER* VideoInfoOf(const AM_MEDIA_TYPE* mediaType);

// Copies every field of source into destination, which is overwritten (not freed: clear it
// first). The copy gets its own format block and one reference on pUnk. S_FALSE when either is
// null; E_OUTOFMEMORY when the block cannot be allocated, leaving destination without a format
// block and without pUnk.
HRESULT DeepCopyMediaType(AM_MEDIA_TYPE* destination, const AM_MEDIA_TYPE* source);

// Frees the format block (when cbFormat is non-zero) and releases pUnk.
void ClearMediaType(AM_MEDIA_TYPE& mediaType);

// A deep copy on a new task-memory record, the form in which media types leave through COM: the
// receiver frees the format block and the record with CoTaskMemFree (FreeClonedMediaType). Null
// when task memory runs out.
AM_MEDIA_TYPE* CloneMediaType(const AM_MEDIA_TYPE& source);

// Clears and frees a record made by CloneMediaType (or handed out the same way by anyone); null is fine.
void FreeClonedMediaType(AM_MEDIA_TYPE* mediaType);

// An owning AM_MEDIA_TYPE: its format block lives on task memory and is freed with it, and it holds
// one reference on pUnk. Movable, not copyable: copies are made explicitly with CopyFrom, because
// a copy can fail.
class MediaType : public AM_MEDIA_TYPE {
public:
    MediaType() noexcept;
    MediaType(MediaType&& other) noexcept;
    MediaType& operator=(MediaType&& other) noexcept;
    MediaType(const MediaType&) = delete;
    MediaType& operator=(const MediaType&) = delete;
    ~MediaType();

    // Replaces the contents by a deep copy of source; the DeepCopyMediaType result. On failure the
    // contents stay as they were.
    HRESULT CopyFrom(const AM_MEDIA_TYPE& source);
    // Frees everything and leaves an all-zero media type.
    void Reset() noexcept;
    void Swap(MediaType& other) noexcept;
};

}  // namespace DShow
