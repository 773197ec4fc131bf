// EventGenerator<Derived, Interfaces...>: the IMFMediaEventGenerator face of a media source or
// stream, answered from the object's own event queue. Derived gives the queue through
// `HRESULT EventQueue(ComPtr<IMFMediaEventQueue>& queue)`, which takes it under the object's lock
// and gives MF_E_SHUTDOWN once the object is shut down. The queue is called outside that lock:
// GetEvent blocks until an event comes, and a callback the queue runs on the calling thread may
// come straight back into the object. A queue shut down meanwhile answers MF_E_SHUTDOWN itself.
// Windows only.
#ifndef VCAM_MF_EVENT_GENERATOR_H
#define VCAM_MF_EVENT_GENERATOR_H

#include "mf/mf_platform.h"

#include <wrl/client.h>

#include "base/ref_counted.h"

template <class Derived, class... Interfaces>
class EventGenerator : public Base::RefCounted<Interfaces...> {
public:
    HRESULT STDMETHODCALLTYPE GetEvent(DWORD flags, IMFMediaEvent** event) override {
        Microsoft::WRL::ComPtr<IMFMediaEventQueue> queue;
        const HRESULT alive = Self().EventQueue(queue);
        return FAILED(alive) ? alive : queue->GetEvent(flags, event);
    }
    HRESULT STDMETHODCALLTYPE BeginGetEvent(IMFAsyncCallback* callback, IUnknown* state) override {
        Microsoft::WRL::ComPtr<IMFMediaEventQueue> queue;
        const HRESULT alive = Self().EventQueue(queue);
        return FAILED(alive) ? alive : queue->BeginGetEvent(callback, state);
    }
    HRESULT STDMETHODCALLTYPE EndGetEvent(IMFAsyncResult* result, IMFMediaEvent** event) override {
        Microsoft::WRL::ComPtr<IMFMediaEventQueue> queue;
        const HRESULT alive = Self().EventQueue(queue);
        return FAILED(alive) ? alive : queue->EndGetEvent(result, event);
    }
    HRESULT STDMETHODCALLTYPE QueueEvent(MediaEventType type, REFGUID extendedType, HRESULT status,
                                         const PROPVARIANT* value) override {
        Microsoft::WRL::ComPtr<IMFMediaEventQueue> queue;
        const HRESULT alive = Self().EventQueue(queue);
        return FAILED(alive) ? alive : queue->QueueEventParamVar(type, extendedType, status, value);
    }

private:
    Derived& Self() { return static_cast<Derived&>(*this); }
};

#endif
