// COM for the calling thread for the life of the object: a multithreaded apartment unless asked
// otherwise (the tests use threads of their own). Uninitialises only what it initialised.
#pragma once

#include <objbase.h>

namespace VcamTest {

class ComApartment {
public:
    explicit ComApartment(DWORD model = COINIT_MULTITHREADED) : result_(CoInitializeEx(nullptr, model)) {}
    ~ComApartment() {
        if (SUCCEEDED(result_)) CoUninitialize();
    }
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;

    HRESULT result() const { return result_; }

private:
    HRESULT result_;
};

}  // namespace VcamTest
