#include "dshow/source_misc_flags.h"

namespace DShow {

STDMETHODIMP SourceMiscFlags::QueryInterface(REFIID riid, void** object) {
    if (!object) return E_POINTER;
    if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IID_IAMFilterMiscFlags)) {
        *object = static_cast<IAMFilterMiscFlags*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) SourceMiscFlags::AddRef() { return ULONG(InterlockedIncrement(&refCount_)); }

STDMETHODIMP_(ULONG) SourceMiscFlags::Release() {
    const LONG count = InterlockedDecrement(&refCount_);
    if (count == 0) delete this;
    return ULONG(count);
}

STDMETHODIMP_(ULONG) SourceMiscFlags::GetMiscFlags() { return AM_FILTER_MISC_FLAGS_IS_SOURCE; }

}  // namespace DShow
