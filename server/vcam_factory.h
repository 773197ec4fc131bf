// VCamFactory: the class object of the camera filter. Every DllGetClassObject hands out a new
// one; it owns nothing and creates one camera filter per CreateInstance.
#ifndef VCAM_SERVER_VCAM_FACTORY_H
#define VCAM_SERVER_VCAM_FACTORY_H

#include <unknwn.h>

#include "base/live_objects.h"
#include "base/ref_counted.h"

class VCamFactory final : public Base::RefCounted<IClassFactory> {
public:
    // A new factory holding one reference, which passes to the caller, or null when there is no
    // memory for it.
    static VCamFactory* Create();

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID interfaceId, void** out) override;
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID interfaceId, void** out) override;
    HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override;

private:
    VCamFactory() = default;
    ~VCamFactory() override = default;

    Base::LiveObject living_;
};

#endif
