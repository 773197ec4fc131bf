#include "server/vcam_factory.h"

#include <new>

#include "dshow_camera/vcam_filter.h"
#include "server/module.h"

VCamFactory* VCamFactory::Create(Creator creator, const std::wstring& user) {
    try {
        VCamFactory* factory = new VCamFactory(creator, user);
        factory->AddRef();
        return factory;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

HRESULT STDMETHODCALLTYPE VCamFactory::QueryInterface(REFIID interfaceId, void** out) {
    if (out == nullptr) {
        return E_POINTER;
    }
    if (IsEqualGUID(interfaceId, IID_IUnknown) || IsEqualGUID(interfaceId, IID_IClassFactory)) {
        AddRef();
        *out = static_cast<IClassFactory*>(this);
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

HRESULT STDMETHODCALLTYPE VCamFactory::CreateInstance(IUnknown* outer, REFIID interfaceId, void** out) {
    if (out == nullptr) {
        return E_POINTER;
    }
    *out = nullptr;
    // Neither class can be aggregated.
    if (outer != nullptr) {
        return E_NOINTERFACE;
    }
    return creator_(user_, interfaceId, out);
}

HRESULT VCamFactory::CreateCameraFilter(const std::wstring& /*user*/, REFIID interfaceId, void** out) {
    // Creation reports its failures (no memory, no event, no worker thread) and never throws;
    // the guard keeps anything unforeseen from crossing the COM boundary all the same.
    try {
        VCamFilter* camera = nullptr;
        const HRESULT created = VCamFilter::Create(&camera);
        if (FAILED(created)) {
            return created;
        }
        // The construction reference belongs to this call: an interface the camera lacks leaves
        // the caller with E_NOINTERFACE and a null pointer, and the release destroys the camera.
        const HRESULT answer = camera->QueryInterface(interfaceId, out);
        camera->Release();
        return answer;
    } catch (...) {
        *out = nullptr;
        return E_UNEXPECTED;
    }
}

HRESULT STDMETHODCALLTYPE VCamFactory::LockServer(BOOL lock) {
    LockModule(lock != FALSE);
    return S_OK;
}
