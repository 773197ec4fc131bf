/*
 * Queues a reference-counted callback that holds its stream, so the whole frame loop can run
 * inside one Invoke on a Media Foundation work queue after Put has returned.
 */
#include "mf/frame_loop.h"

#include <new>

#include "mf/media_stream.h"

FrameLoop::FrameLoop(MediaStream* stream) : stream_(stream) {}

HRESULT FrameLoop::Put(DWORD workQueue, MediaStream* stream) {
    FrameLoop* loop = new (std::nothrow) FrameLoop(stream);
    if (loop == nullptr) return E_OUTOFMEMORY;
    // This reference covers the call: on success the queue holds its own, on failure Release
    // destroys the loop.
    loop->AddRef();
    const HRESULT hr = MFPutWorkItem(workQueue, loop, nullptr);
    loop->Release();
    return hr;
}

HRESULT STDMETHODCALLTYPE FrameLoop::QueryInterface(REFIID interfaceId, void** out) {
    if (out == nullptr) return E_POINTER;
    if (IsEqualGUID(interfaceId, IID_IUnknown) || IsEqualGUID(interfaceId, IID_IMFAsyncCallback)) {
        *out = static_cast<IMFAsyncCallback*>(this);
        AddRef();
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

HRESULT STDMETHODCALLTYPE FrameLoop::GetParameters(DWORD*, DWORD*) { return E_NOTIMPL; }

HRESULT STDMETHODCALLTYPE FrameLoop::Invoke(IMFAsyncResult*) {
    stream_->RunFrames();
    return S_OK;
}
