// The stream's frame loop as a work item: an asynchronous callback that runs MediaStream::RunFrames
// on the stream's own work queue and holds the stream for as long as it runs. Windows only.
#ifndef VCAM_MF_FRAME_LOOP_H
#define VCAM_MF_FRAME_LOOP_H

#include "mf/mf_platform.h"

#include <wrl/client.h>

#include "base/live_objects.h"
#include "base/ref_counted.h"

class MediaStream;

class FrameLoop final : public Base::RefCounted<IMFAsyncCallback> {
public:
    // Puts a new loop for the stream on the work queue.
    static HRESULT Put(DWORD workQueue, MediaStream* stream);

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID interfaceId, void** out) override;
    HRESULT STDMETHODCALLTYPE GetParameters(DWORD* flags, DWORD* queue) override;
    HRESULT STDMETHODCALLTYPE Invoke(IMFAsyncResult* result) override;

private:
    explicit FrameLoop(MediaStream* stream);
    ~FrameLoop() override = default;

    Base::LiveObject living_;
    Microsoft::WRL::ComPtr<MediaStream> stream_;
};

#endif
