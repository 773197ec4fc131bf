// The camera, created through the real DLL's class factory, connected in Wine's filter graph to a
// RecordingSink; and the process figures (handles, private bytes) the stress tests bound.
#ifndef VCAM_TESTS_ROBUSTNESS_CAMERA_GRAPH_H
#define VCAM_TESTS_ROBUSTNESS_CAMERA_GRAPH_H

#include <windows.h>
#include <dshow.h>
#include <psapi.h>
#include <tlhelp32.h>
#include <wrl/client.h>

#include <string>

#include "camera/filter_class_id.h"
#include "tests/robustness/recording_sink.h"
#include "tests/server/camera_dll.h"
#include "tests/support/pin_lookup.h"

using Microsoft::WRL::ComPtr;

// A new camera filter from the DLL's class factory, or null.
inline ComPtr<IBaseFilter> CreateCamera(CameraDll& dll) {
    ComPtr<IClassFactory> factory;
    ComPtr<IBaseFilter> camera;
    if (dll.GetClassObject == nullptr ||
        FAILED(dll.GetClassObject(CLSID_VostrelanVirtualCamera, IID_IClassFactory,
                                  reinterpret_cast<void**>(factory.GetAddressOf())))) {
        return nullptr;
    }
    factory->CreateInstance(nullptr, IID_IBaseFilter, reinterpret_cast<void**>(camera.GetAddressOf()));
    return camera;
}

// The camera's output pin.
inline ComPtr<IPin> FirstPin(IBaseFilter* filter) { return VcamTest::FirstPinOf(filter, PINDIR_OUTPUT); }

// source (the camera) -> sink in a filter graph of the platform's.
class CameraGraph {
public:
    explicit CameraGraph(CameraDll& dll) : CameraGraph(CreateCamera(dll)) {}
    explicit CameraGraph(ComPtr<IBaseFilter> source) : sink_(new RecordingSink), camera_(std::move(source)) {
        if (camera_ == nullptr) return;
        if (FAILED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                    reinterpret_cast<void**>(graph_.GetAddressOf())))) {
            return;
        }
        graph_.As(&control_);
        graph_->AddFilter(camera_.Get(), L"VostrelanVirtualCamera");
        graph_->AddFilter(sink_, L"Recording sink");
        output_ = FirstPin(camera_.Get());
    }
    ~CameraGraph() {
        if (control_ != nullptr) control_->Stop();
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
        const HRESULT a = graph_->Disconnect(output_.Get());
        const HRESULT b = graph_->Disconnect(sink_->InputPin());
        return FAILED(a) ? a : b;
    }
    HRESULT Run() { return control_->Run(); }
    HRESULT Pause() { return control_->Pause(); }
    HRESULT Stop() { return control_->Stop(); }

    // Waits until the sink has counted `samples` more samples; false after `timeoutMs`.
    bool WaitForSamples(long samples, DWORD timeoutMs) {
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
    RecordingSink* sink_;
    ComPtr<IBaseFilter> camera_;
    ComPtr<IGraphBuilder> graph_;
    ComPtr<IMediaControl> control_;
    ComPtr<IPin> output_;
};

struct ProcessFigures {
    DWORD handles = 0;
    SIZE_T privateBytes = 0;
};

// The process's handle count and private bytes (commit charge). Wine 8 gives 0 for
// GetProcessHandleCount and for PrivateUsage; there the open handles are counted by probing the
// handle values and the commit charge is read from PagefileUsage, which Windows sets to the same.
inline ProcessFigures MeasureProcess() {
    ProcessFigures figures;
    if (!GetProcessHandleCount(GetCurrentProcess(), &figures.handles) || figures.handles == 0) {
        figures.handles = 0;
        DWORD flags;
        for (ULONG_PTR value = 4; value < 0x10000; value += 4) {
            if (GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags)) ++figures.handles;
        }
    }
    PROCESS_MEMORY_COUNTERS_EX counters{};
    counters.cb = sizeof counters;
    if (GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters),
                             sizeof counters)) {
        figures.privateBytes = counters.PrivateUsage != 0 ? counters.PrivateUsage : counters.PagefileUsage;
    }
    return figures;
}

// Threads of this process: each camera runs one worker, which must end with the camera.
inline unsigned ThreadCount() {
    unsigned count = 0;
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return 0;
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
        if (entry.th32OwnerProcessID == GetCurrentProcessId()) ++count;
    }
    CloseHandle(snapshot);
    return count;
}

// Waits until no more than `threads` threads are left; false after `timeoutMs`.
inline bool WaitForThreadCount(unsigned threads, DWORD timeoutMs) {
    const ULONGLONG end = GetTickCount64() + timeoutMs;
    while (ThreadCount() > threads) {
        if (GetTickCount64() > end) return false;
        Sleep(5);
    }
    return true;
}

// COM for the calling thread, for a test's whole life.
class ComApartment {
public:
    ComApartment() { CoInitializeEx(nullptr, COINIT_MULTITHREADED); }
    ~ComApartment() { CoUninitialize(); }
};

#endif
