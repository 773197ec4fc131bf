// VCamFactory: the class object of one of the DLL's classes (the camera filter, the media
// source's own class, a user's camera's class). Every DllGetClassObject hands out a new one; it owns
// nothing but the SID of the user its class is for, and creates one object of its class per
// CreateInstance.
#ifndef VCAM_SERVER_VCAM_FACTORY_H
#define VCAM_SERVER_VCAM_FACTORY_H

#include <unknwn.h>

#include <string>
#include <utility>

#include "base/live_objects.h"
#include "base/ref_counted.h"

class VCamFactory final : public Base::RefCounted<IClassFactory> {
public:
    // What a factory makes: a new object of its class for the user (the string form of a user's
    // SID; empty for a class that is no user's) asked for the interface, S_OK with the caller's
    // reference or a failure with *out null. Never throws.
    using Creator = HRESULT (*)(const std::wstring& user, REFIID interfaceId, void** out);

    // A new factory holding one reference, which passes to the caller, or null when there is no
    // memory for it.
    static VCamFactory* Create(Creator creator, const std::wstring& user = std::wstring());

    // The camera filter's Creator: the filter serves the user of its host.
    static HRESULT CreateCameraFilter(const std::wstring& user, REFIID interfaceId, void** out);

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID interfaceId, void** out) override;
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID interfaceId, void** out) override;
    HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override;

private:
    VCamFactory(Creator creator, std::wstring user) : creator_(creator), user_(std::move(user)) {}
    ~VCamFactory() override = default;

    Base::LiveObject living_;
    const Creator creator_;
    const std::wstring user_;
};

#endif
