// The Media Foundation and kernel-streaming headers the media source needs, and what Debian's
// mingw-w64 headers lack of them, declared here once: IMFMediaStream2, IMFSampleAllocatorControl,
// IMFVideoCaptureSampleAllocator, the Frame Server's stream attributes. Include it before any
// other header: the build targets Windows 7 for the DirectShow camera, and Media Foundation's
// Windows 8 and 10 declarations (IMFMediaSourceEx, the sample allocators) need the newer target,
// which only the media source (Windows 11) uses.
#ifndef VCAM_MF_MF_PLATFORM_H
#define VCAM_MF_MF_PLATFORM_H

#ifdef _WINDOWS_
#error "mf/mf_platform.h must come before <windows.h>"
#endif
#undef _WIN32_WINNT
#define _WIN32_WINNT 0x0A00
#undef WINVER
#define WINVER 0x0A00

#include <windows.h>
#include <mfapi.h>
#include <mferror.h>
#include <mfidl.h>
#include <ks.h>
#include <ksmedia.h>
#include <devicetopology.h>  // IKsControl with its interface identifier declared

// The values of MFSampleAllocatorUsage.
enum MFSampleAllocatorUsage {
    MFSampleAllocatorUsage_UsesProvidedAllocator = 0,
    MFSampleAllocatorUsage_UsesCustomAllocator = 1,
    MFSampleAllocatorUsage_DoesNotAllocate = 2,
};

MIDL_INTERFACE("C5BC37D6-75C7-46A1-A132-81B5F723C20F") IMFMediaStream2 : public IMFMediaStream {
    virtual HRESULT STDMETHODCALLTYPE SetStreamState(MF_STREAM_STATE value) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetStreamState(MF_STREAM_STATE* value) = 0;
};
__CRT_UUID_DECL(IMFMediaStream2, 0xc5bc37d6, 0x75c7, 0x46a1, 0xa1, 0x32, 0x81, 0xb5, 0xf7, 0x23, 0xc2, 0x0f)

MIDL_INTERFACE("DA62B958-3A38-4A97-BD27-149C640C0771") IMFSampleAllocatorControl : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE SetDefaultAllocator(DWORD outputStreamId, IUnknown* allocator) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetAllocatorUsage(DWORD outputStreamId, DWORD* inputStreamId,
                                                        MFSampleAllocatorUsage* usage) = 0;
};
__CRT_UUID_DECL(IMFSampleAllocatorControl, 0xda62b958, 0x3a38, 0x4a97, 0xbd, 0x27, 0x14, 0x9c, 0x64, 0x0c, 0x07, 0x71)

MIDL_INTERFACE("725B77C7-CA9F-4FE5-9D72-9946BF9B3C70")
IMFVideoCaptureSampleAllocator : public IMFVideoSampleAllocator {
    virtual HRESULT STDMETHODCALLTYPE InitializeCaptureSampleAllocator(DWORD sampleBytes, DWORD metadataBytes,
                                                                       DWORD alignment, DWORD minimumSamples,
                                                                       IMFAttributes* attributes,
                                                                       IMFMediaType* mediaType) = 0;
};
__CRT_UUID_DECL(IMFVideoCaptureSampleAllocator, 0x725b77c7, 0xca9f, 0x4fe5, 0x9d, 0x72, 0x99, 0x46, 0xbf, 0x9b, 0x3c,
                0x70)

namespace Mf {

// The Frame Server's stream attributes and the values the stream gives them.
inline constexpr GUID kDeviceStreamCategory = {0x2939e7b8, 0xa62e, 0x4579, {0xb6, 0x74, 0xd4, 0x07, 0x3d, 0xfa, 0xbb, 0xba}};
inline constexpr GUID kDeviceStreamId = {0x11bd5120, 0xd124, 0x446b, {0x88, 0xe6, 0x17, 0x06, 0x02, 0x57, 0xff, 0xf9}};
inline constexpr GUID kDeviceStreamFrameServerShared = {
    0x1cb378e9, 0xb279, 0x41d4, {0xaf, 0x97, 0x34, 0xa2, 0x43, 0xe6, 0x83, 0x20}};
inline constexpr GUID kDeviceStreamFrameSourceTypes = {
    0x17145fd1, 0x1b2b, 0x423c, {0x80, 0x01, 0x2b, 0x68, 0x33, 0xed, 0x35, 0x88}};
inline constexpr UINT32 kFrameSourceTypeColor = 0x0001;  // MFFrameSourceTypes_Color
// PINNAME_VIDEO_CAPTURE, the one category a custom source's streams may have.
inline constexpr GUID kPinNameVideoCapture = {0xfb6c4281, 0x0353, 0x11d1, {0x90, 0x5f, 0x00, 0x00, 0xc0, 0xcc, 0x16, 0xba}};

// What IKsControl gives for a property, method or event set the source does not have.
inline constexpr HRESULT kSetNotFound = HRESULT_FROM_WIN32(ERROR_SET_NOT_FOUND);

}  // namespace Mf

#endif
