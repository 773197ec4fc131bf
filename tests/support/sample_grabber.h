// The platform's Sample Grabber and Null Renderer, which mingw-w64's qedit.h names only by
// interface, and the COM side of a grabber callback that lives on the test's stack and outlives
// the graph: a test's callback derives from it and writes SampleCB alone.
#pragma once

#include <windows.h>
#include <dshow.h>
#include <qedit.h>

namespace VcamTest {

inline constexpr CLSID kSampleGrabberClass = {0xC1F400A0, 0x3F08, 0x11D3, {0x9F, 0x0B, 0x00, 0x60, 0x08, 0x03, 0x9E, 0x37}};
inline constexpr CLSID kNullRendererClass = {0xC1F400A4, 0x3F08, 0x11D3, {0x9F, 0x0B, 0x00, 0x60, 0x08, 0x03, 0x9E, 0x37}};

class StackGrabberCallback : public ISampleGrabberCB {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** object) override {
        if (object == nullptr) return E_POINTER;
        if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IID_ISampleGrabberCB)) {
            *object = static_cast<ISampleGrabberCB*>(this);
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    // Not counted: the object is the test's, not the grabber's.
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    // The tests select SampleCB (SetCallback mode 0).
    STDMETHODIMP BufferCB(double, BYTE*, long) override { return E_NOTIMPL; }
};

}  // namespace VcamTest
