// VCamFactory: the class object of the camera filter. Every DllGetClassObject hands out a new
// one; it owns nothing and creates one camera filter per CreateInstance.
#ifndef VCAM_SERVER_VCAM_FACTORY_H
#define VCAM_SERVER_VCAM_FACTORY_H

#include <unknwn.h>

#include "server/module.h"

class VCamFactory final : public IClassFactory {
public:
    // A new factory holding one reference, or null when there is no memory for it.
    static VCamFactory* Create();

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID interfaceId, void** out) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID interfaceId, void** out) override;
    HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override;

private:
    VCamFactory() = default;
    ~VCamFactory() = default;

    volatile LONG references_ = 1;
    LivingModuleObject living_;
};

#endif
