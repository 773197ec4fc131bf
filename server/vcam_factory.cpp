#include "server/vcam_factory.h"

#include <new>

VCamFactory* VCamFactory::Create() { return new (std::nothrow) VCamFactory(); }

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

ULONG STDMETHODCALLTYPE VCamFactory::AddRef() { return static_cast<ULONG>(InterlockedIncrement(&references_)); }

ULONG STDMETHODCALLTYPE VCamFactory::Release() {
    const LONG left = InterlockedDecrement(&references_);
    if (left == 0) {
        delete this;
    }
    return static_cast<ULONG>(left);
}

HRESULT STDMETHODCALLTYPE VCamFactory::CreateInstance(IUnknown* outer, REFIID interfaceId, void** out) {
    if (out == nullptr) {
        return E_POINTER;
    }
    *out = nullptr;
    // The filter cannot be aggregated.
    if (outer != nullptr) {
        return E_NOINTERFACE;
    }
    // The camera filter is not part of this build yet: nothing can be created.
    (void)interfaceId;
    return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE VCamFactory::LockServer(BOOL lock) {
    LockModule(lock != FALSE);
    return S_OK;
}
