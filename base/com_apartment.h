// ComApartment: the calling thread in a COM apartment for the scope's life. Only a successful
// initialisation is undone, so a thread that already is in another apartment (RPC_E_CHANGED_MODE)
// keeps its COM as it was.
#ifndef VCAM_BASE_COM_APARTMENT_H
#define VCAM_BASE_COM_APARTMENT_H

#include <objbase.h>

namespace Base {

class ComApartment {
public:
    explicit ComApartment(DWORD model = COINIT_APARTMENTTHREADED) : result_(CoInitializeEx(nullptr, model)) {}
    ~ComApartment() {
        if (SUCCEEDED(result_)) CoUninitialize();
    }
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;

    // What CoInitializeEx gave: S_OK, S_FALSE (already in that apartment) or the failure.
    HRESULT Result() const { return result_; }
    bool Entered() const { return SUCCEEDED(result_); }

private:
    HRESULT result_;
};

}  // namespace Base

#endif
