// The camera, created through the real DLL's class factory, connected in Wine's filter graph to a
// RecordingSink.
#ifndef VCAM_TESTS_SUPPORT_CAMERA_GRAPH_H
#define VCAM_TESTS_SUPPORT_CAMERA_GRAPH_H

#include <windows.h>
#include <dshow.h>
#include <wrl/client.h>

#include <string>

#include "camera/class_ids.h"
#include "tests/support/recording_sink.h"
#include "tests/support/camera_dll.h"
#include "tests/support/com_apartment.h"
#include "tests/support/pin_lookup.h"
#include "tests/support/process_figures.h"

using Microsoft::WRL::ComPtr;

// A new camera filter from the DLL's class factory, or null.
inline ComPtr<IBaseFilter> CreateCamera(CameraDll& dll) {
    ComPtr<IClassFactory> factory;
    ComPtr<IBaseFilter> camera;
    // An export that did not resolve counts as a failure here, so a CameraDll that failed to load
    // gives null instead of a call through a null pointer.
    if (dll.GetClassObject == nullptr ||
        FAILED(dll.GetClassObject(CLSID_VostrelanVirtualCamera, IID_IClassFactory,
                                  reinterpret_cast<void**>(factory.GetAddressOf())))) {
        return nullptr;
    }
    // The result is not passed on: when creation fails the pointer stays null, and that null is
    // what the caller has to test.
    factory->CreateInstance(nullptr, IID_IBaseFilter, reinterpret_cast<void**>(camera.GetAddressOf()));
    return camera;
}

// source (the camera) -> sink in a filter graph of the platform's.
class CameraGraph {
public:
    explicit CameraGraph(CameraDll& dll) : CameraGraph(CreateCamera(dll)) {}
    // Setup stops at the first missing piece and leaves the later members null, so call Ready()
    // before Connect, Run or the other calls that go straight through them. The sink is created
    // before the first return, which lets the destructor release it unconditionally.
    explicit CameraGraph(ComPtr<IBaseFilter> source) : sink_(new RecordingSink), camera_(std::move(source)) {
        if (camera_ == nullptr) return;
        if (FAILED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                    reinterpret_cast<void**>(graph_.GetAddressOf())))) {
            return;
        }
        graph_.As(&control_);
        graph_->AddFilter(camera_.Get(), L"VostrelanVirtualCamera");
        graph_->AddFilter(sink_, L"Recording sink");
        output_ = VcamTest::FirstPinOf(camera_.Get(), PINDIR_OUTPUT);
    }
    ~CameraGraph() {
        if (control_ != nullptr) control_->Stop();
        // This is a second reference to the graph object; while it is held, resetting graph_ would
        // not destroy the graph.
        control_.Reset();
        graph_.Reset();  // the graph disconnects and releases its filters
        output_.Reset();
        camera_.Reset();
        sink_->Release();
    }
    CameraGraph(const CameraGraph&) = delete;
    CameraGraph& operator=(const CameraGraph&) = delete;

    bool Ready() const { return camera_ != nullptr && graph_ != nullptr && control_ != nullptr && output_ != nullptr; }
    HRESULT Connect() { return graph_->ConnectDirect(output_.Get(), sink_->InputPin(), nullptr); }
    HRESULT Disconnect() {
        // The graph's Disconnect breaks only the pin it is given, so each end needs its own call.
        // The second is made even if the first fails, and the first failure is the one returned.
        const HRESULT a = graph_->Disconnect(output_.Get());
        const HRESULT b = graph_->Disconnect(sink_->InputPin());
        return FAILED(a) ? a : b;
    }
    HRESULT Run() { return control_->Run(); }
    HRESULT Pause() { return control_->Pause(); }
    HRESULT Stop() { return control_->Stop(); }

    // Waits until the sink has counted `samples` more samples; false after `timeoutMs`.
    bool WaitForSamples(long samples, DWORD timeoutMs) {
        // Counts from the moment of the call: with 12 samples already seen and 3 asked for, the
        // target is 15.
        const long target = sink_->Samples() + samples;
        const ULONGLONG end = GetTickCount64() + timeoutMs;
        while (sink_->Samples() < target) {
            if (GetTickCount64() > end) return false;
            Sleep(5);
        }
        return true;
    }

    RecordingSink& Sink() { return *sink_; }
    IBaseFilter* Camera() { return camera_.Get(); }
    IPin* Output() { return output_.Get(); }

private:
    // Raw pointer holding one reference of its own, given back by Release in the destructor after
    // the graph has gone.
    RecordingSink* sink_;
    ComPtr<IBaseFilter> camera_;
    ComPtr<IGraphBuilder> graph_;
    ComPtr<IMediaControl> control_;
    ComPtr<IPin> output_;
};

#endif
