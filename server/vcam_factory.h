// VCamFactory: the class object of one of the DLL's classes (the camera filter, the media
// source). Every DllGetClassObject hands out a new one; it owns nothing and creates one object of
// its class per CreateInstance.
#ifndef VCAM_SERVER_VCAM_FACTORY_H
#define VCAM_SERVER_VCAM_FACTORY_H

#include <unknwn.h>

#include "base/live_objects.h"
#include "base/ref_counted.h"

class VCamFactory final : public Base::RefCounted<IClassFactory> {
public:
    // What a factory makes: a new object of its class asked for the interface, S_OK with the
    // caller's reference or a failure with *out null. Never throws.
    using Creator = HRESULT (*)(REFIID interfaceId, void** out);

    // A new factory holding one reference, which passes to the caller, or null when there is no
    // memory for it.
    static VCamFactory* Create(Creator creator);

    // The camera filter's Creator.
    static HRESULT CreateCameraFilter(REFIID interfaceId, void** out);

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID interfaceId, void** out) override;
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID interfaceId, void** out) override;
    HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override;

private:
    explicit VCamFactory(Creator creator) : creator_(creator) {}
    ~VCamFactory() override = default;

    Base::LiveObject living_;
    const Creator creator_;
};

#endif
