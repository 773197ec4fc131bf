// MediaSource: the camera as a Media Foundation media source, the class the Windows 11 Frame
// Server creates for the virtual camera (camera/class_ids.h). One video stream
// (mf/media_stream.h) offering NV12 and YUY2 at the camera's sizes and rates; a live source that
// neither pauses nor seeks; no camera controls (every kernel-streaming set is "not found"); the
// pipeline's sample allocator used when it hands one over. Its states and events are
// SourceStateMachine's (mf/source_state.h). Windows only, 64-bit DLL only.
//
// Construction is cheap (the Frame Server creates sources only to read their streams and types):
// it looks at the feed once, for the formats, and lets go of it; the frame loop's work queue is
// made by the first Start.
#ifndef VCAM_MF_MEDIA_SOURCE_H
#define VCAM_MF_MEDIA_SOURCE_H

#include "mf/mf_platform.h"

#include <wrl/client.h>

#include <vector>

#include "base/live_objects.h"
#include "base/ref_counted.h"
#include "base/locks.h"
#include "camera/feed_reader.h"
#include "mf/event_generator.h"
#include "mf/source_state.h"
#include "mf/stream_formats.h"

class MediaStream;

class MediaSource final : public EventGenerator<MediaSource, IMFMediaSourceEx, IMFGetService, IKsControl,
                                                 IMFSampleAllocatorControl> {
public:
    // A new source, asked for the interface (the class factory's CreateInstance), whose formats
    // and frames come from the feed the opener finds (the Frame Server's: the console user's).
    static HRESULT Create(const FeedOpener& opener, REFIID interfaceId, void** out);

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID interfaceId, void** out) override;

    // IMFMediaEventGenerator: EventGenerator, from EventQueue
    HRESULT EventQueue(Microsoft::WRL::ComPtr<IMFMediaEventQueue>& queue);
    // IMFMediaSource
    HRESULT STDMETHODCALLTYPE GetCharacteristics(DWORD* characteristics) override;
    HRESULT STDMETHODCALLTYPE CreatePresentationDescriptor(IMFPresentationDescriptor** descriptor) override;
    HRESULT STDMETHODCALLTYPE Start(IMFPresentationDescriptor* descriptor, const GUID* timeFormat,
                                    const PROPVARIANT* startPosition) override;
    HRESULT STDMETHODCALLTYPE Stop() override;
    HRESULT STDMETHODCALLTYPE Pause() override;
    HRESULT STDMETHODCALLTYPE Shutdown() override;
    // IMFMediaSourceEx
    HRESULT STDMETHODCALLTYPE GetSourceAttributes(IMFAttributes** attributes) override;
    HRESULT STDMETHODCALLTYPE GetStreamAttributes(DWORD streamId, IMFAttributes** attributes) override;
    HRESULT STDMETHODCALLTYPE SetD3DManager(IUnknown* manager) override;
    // IMFGetService
    HRESULT STDMETHODCALLTYPE GetService(REFGUID service, REFIID interfaceId, void** out) override;
    // IKsControl
    HRESULT STDMETHODCALLTYPE KsProperty(PKSPROPERTY property, ULONG propertyLength, void* data, ULONG dataLength,
                                         ULONG* bytesReturned) override;
    HRESULT STDMETHODCALLTYPE KsMethod(PKSMETHOD method, ULONG methodLength, void* data, ULONG dataLength,
                                       ULONG* bytesReturned) override;
    HRESULT STDMETHODCALLTYPE KsEvent(PKSEVENT event, ULONG eventLength, void* data, ULONG dataLength,
                                      ULONG* bytesReturned) override;
    // IMFSampleAllocatorControl
    HRESULT STDMETHODCALLTYPE SetDefaultAllocator(DWORD outputStreamId, IUnknown* allocator) override;
    HRESULT STDMETHODCALLTYPE GetAllocatorUsage(DWORD outputStreamId, DWORD* inputStreamId,
                                                MFSampleAllocatorUsage* usage) override;

    // The stream's way to its source: a reference unless the source is being destroyed.
    bool TryReference() { return TryAddRef(); }
    // IMFMediaStream2::SetStreamState, through the source's states.
    HRESULT ChangeStreamState(MF_STREAM_STATE value);

private:
    MediaSource() = default;
    ~MediaSource() override;
    HRESULT Initialize(const FeedOpener& opener);
    // What the stream is to deliver for a Start: the current type of the descriptor's handler.
    HRESULT ChosenFormat(IMFStreamDescriptor* descriptor, FrameFormat& format, IMFMediaType** type);
    void ShutdownObjects();  // with lock_ held, once

    // Declared first, destroyed last: counts the source among the module's living objects.
    Base::LiveObject living_;
    bool mfStarted_ = false;
    Base::ReentrantLock lock_;
    SourceStateMachine machine_;
    std::vector<FrameFormat> formats_;
    Microsoft::WRL::ComPtr<IMFMediaEventQueue> events_;
    Microsoft::WRL::ComPtr<IMFAttributes> attributes_;
    Microsoft::WRL::ComPtr<IMFStreamDescriptor> streamDescriptor_;
    Microsoft::WRL::ComPtr<IMFPresentationDescriptor> descriptor_;
    Microsoft::WRL::ComPtr<MediaStream> stream_;
    Microsoft::WRL::ComPtr<IUnknown> allocator_;  // the pipeline's, for the next Start
};

#endif
