// Test support: the camera as a capture application sees it. A real Wine filter graph connects the
// camera's pin to the platform's Sample Grabber, whose callback (VcamTest::SampleRecorder) records
// every sample it receives (times, sizes, attached media type, and the bytes of the first few).
#ifndef VCAM_TESTS_CAMERA_CAPTURE_GRAPH_H
#define VCAM_TESTS_CAMERA_CAPTURE_GRAPH_H

#include <windows.h>
#include <dshow.h>
#include <qedit.h>
#include <wrl/client.h>

#include <gtest/gtest.h>

#include "dshow_camera/vcam_filter.h"
#include "tests/support/com_apartment.h"
#include "tests/support/pin_lookup.h"
#include "tests/support/sample_grabber.h"
#include "tests/support/sample_recorder.h"

using Microsoft::WRL::ComPtr;

// (mingw-w64's ComPtr::Attach adds a reference, unlike the platform's: the out pointer is filled directly.)
inline HRESULT CreateCamera(ComPtr<VCamFilter>& camera) { return VCamFilter::Create(camera.ReleaseAndGetAddressOf()); }

// Media type for IAMStreamConfig::SetFormat: the pin's own capability of that subtype and size,
// with the frame interval replaced when frameInterval is not -1.
inline AM_MEDIA_TYPE* PinCapability(IAMStreamConfig* config, const GUID& subtype, LONG width, LONG height,
                                    REFERENCE_TIME frameInterval = -1) {
    int count = 0, size = 0;
    if (FAILED(config->GetNumberOfCapabilities(&count, &size))) return nullptr;
    for (int i = 0; i < count; ++i) {
        AM_MEDIA_TYPE* type = nullptr;
        VIDEO_STREAM_CONFIG_CAPS caps;
        if (config->GetStreamCaps(i, &type, reinterpret_cast<BYTE*>(&caps)) != S_OK) continue;
        auto* info = reinterpret_cast<VIDEOINFOHEADER*>(type->pbFormat);
        if (type->subtype == subtype && info->bmiHeader.biWidth == width && info->bmiHeader.biHeight == height) {
            if (frameInterval != -1) info->AvgTimePerFrame = frameInterval;
            return type;
        }
        if (type->cbFormat) CoTaskMemFree(type->pbFormat);
        CoTaskMemFree(type);
    }
    return nullptr;
}

inline void FreeMediaType(AM_MEDIA_TYPE* type) {
    if (!type) return;
    if (type->cbFormat) CoTaskMemFree(type->pbFormat);
    if (type->pUnk) type->pUnk->Release();
    CoTaskMemFree(type);
}

// What a new camera's pin offers through IAMStreamConfig: its number of capabilities and the format
// it starts with.
struct OfferedFormats {
    int capabilities = 0;
    GUID subtype = GUID_NULL;
    LONG width = 0, height = 0;
    REFERENCE_TIME frameInterval = 0;
};

inline OfferedFormats OfferedFormatsOf(VCamFilter* camera) {
    OfferedFormats offered;
    ComPtr<IAMStreamConfig> config;
    int size = 0;
    AM_MEDIA_TYPE* current = nullptr;
    if (FAILED(VcamTest::FirstPinOf(camera, PINDIR_OUTPUT).As(&config)) ||
        FAILED(config->GetNumberOfCapabilities(&offered.capabilities, &size)) || FAILED(config->GetFormat(&current)))
        return offered;
    const auto* video = reinterpret_cast<const VIDEOINFOHEADER*>(current->pbFormat);
    offered.subtype = current->subtype;
    offered.width = video->bmiHeader.biWidth;
    offered.height = video->bmiHeader.biHeight;
    offered.frameInterval = video->AvgTimePerFrame;
    FreeMediaType(current);
    return offered;
}

// A new camera in a graph, connected on request to a Sample Grabber (whose own output stays
// unconnected: no renderer holds samples back to their times). The graph owns the camera: its
// destruction tears the graph down, releases the camera and waits for the camera's worker to end,
// so that no delivery still in flight can reach the recorder after it is gone.
class CaptureGraph {
public:
    CaptureGraph() {
        EXPECT_EQ(CreateCamera(camera_), S_OK);
        EXPECT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&graph_)), S_OK);
        EXPECT_EQ(CoCreateInstance(VcamTest::kSampleGrabberClass, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&grabberFilter_)),
                  S_OK);
        if (!camera_ || !graph_ || !grabberFilter_) return;
        worker_ = OpenThread(SYNCHRONIZE, FALSE, camera_->WorkerThreadId());
        grabberFilter_.As(&grabber_);
        grabber_->SetBufferSamples(FALSE);
        grabber_->SetOneShot(FALSE);
        grabber_->SetCallback(&recorder, 0);
        EXPECT_EQ(graph_->AddFilter(camera_.Get(), L"camera"), S_OK);
        EXPECT_EQ(graph_->AddFilter(grabberFilter_.Get(), L"grabber"), S_OK);
        cameraPin_ = VcamTest::FirstPinOf(camera_.Get(), PINDIR_OUTPUT);
        grabberPin_ = VcamTest::FirstPinOf(grabberFilter_.Get(), PINDIR_INPUT);
        cameraPin_.As(&config_);
        graph_.As(&control_);
    }
    ~CaptureGraph() {
        if (control_) control_->Stop();
        if (grabber_) grabber_->SetCallback(nullptr, 0);
        if (graph_) {
            graph_->RemoveFilter(grabberFilter_.Get());
            if (camera_) graph_->RemoveFilter(camera_.Get());
        }
        control_.Reset();
        config_.Reset();
        cameraPin_.Reset();
        grabberPin_.Reset();
        grabber_.Reset();
        grabberFilter_.Reset();
        graph_.Reset();
        camera_.Reset();
        if (worker_) {
            EXPECT_EQ(WaitForSingleObject(worker_, 10000), WAIT_OBJECT_0) << "the camera's worker did not end";
            CloseHandle(worker_);
        }
    }
    CaptureGraph(const CaptureGraph&) = delete;
    CaptureGraph& operator=(const CaptureGraph&) = delete;

    bool Ready() const { return camera_ && cameraPin_ && grabberPin_ && control_ && config_; }
    VCamFilter* Camera() const { return camera_.Get(); }
    HRESULT Connect() { return graph_->ConnectDirect(cameraPin_.Get(), grabberPin_.Get(), nullptr); }
    // Connects, runs the graph and waits for the first samples.
    ::testing::AssertionResult StartStreaming(size_t firstSamples = 2) {
        if (!Ready()) return ::testing::AssertionFailure() << "the graph could not be built";
        if (Connect() != S_OK) return ::testing::AssertionFailure() << "the camera did not connect";
        if (Run() != S_OK) return ::testing::AssertionFailure() << "the graph did not run";
        if (recorder.WaitFor(firstSamples).size() < firstSamples)
            return ::testing::AssertionFailure() << "no samples arrived";
        return ::testing::AssertionSuccess();
    }
    HRESULT Run() { return control_->Run(); }
    HRESULT Pause() { return control_->Pause(); }
    HRESULT Stop() { return control_->Stop(); }
    IAMStreamConfig* StreamConfig() { return config_.Get(); }
    IGraphBuilder* Graph() { return graph_.Get(); }
    IBaseFilter* GrabberFilter() { return grabberFilter_.Get(); }
    IPin* CameraPin() { return cameraPin_.Get(); }
    IPin* GrabberPin() { return grabberPin_.Get(); }
    ISampleGrabber* Grabber() { return grabber_.Get(); }

    // Sets the pin's capability of this subtype and size as its format.
    HRESULT SetCapability(const GUID& subtype, LONG width, LONG height) {
        AM_MEDIA_TYPE* type = PinCapability(config_.Get(), subtype, width, height);
        if (!type) return E_INVALIDARG;
        const HRESULT result = config_->SetFormat(type);
        FreeMediaType(type);
        return result;
    }

    VcamTest::SampleRecorder recorder;  // declared first: destroyed after the camera's worker has ended

private:
    ComPtr<VCamFilter> camera_;
    HANDLE worker_ = nullptr;
    ComPtr<IGraphBuilder> graph_;
    ComPtr<IBaseFilter> grabberFilter_;
    ComPtr<ISampleGrabber> grabber_;
    ComPtr<IPin> cameraPin_, grabberPin_;
    ComPtr<IMediaControl> control_;
    ComPtr<IAMStreamConfig> config_;
};

// A Sample Grabber connected straight to a camera's pin, without a graph (so that a test can hold
// the camera's only reference), and running. The test makes sure the camera's worker has ended
// before this goes away.
class DirectGrabber {
public:
    // holdCamera false: nothing on this side holds the camera (a connected pin holds its peer's
    // filter), while the camera's pin stays connected to the grabber, so that the test can hold
    // the camera's last reference.
    explicit DirectGrabber(VCamFilter* camera, bool holdCamera = true) {
        EXPECT_EQ(CoCreateInstance(VcamTest::kSampleGrabberClass, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&filter_)), S_OK);
        if (!filter_ || FAILED(filter_.As(&grabber_))) return;
        grabber_->SetCallback(&recorder, 0);
        cameraPin_ = VcamTest::FirstPinOf(camera, PINDIR_OUTPUT);
        grabberPin_ = VcamTest::FirstPinOf(filter_.Get(), PINDIR_INPUT);
        connected_ = cameraPin_ && grabberPin_ && cameraPin_->Connect(grabberPin_.Get(), nullptr) == S_OK;
        if (connected_ && !holdCamera) {
            grabberPin_->Disconnect();  // only while stopped
            cameraPin_.Reset();
        }
        connected_ = connected_ && filter_->Run(0) == S_OK;
    }
    ~DirectGrabber() {
        if (grabber_) grabber_->SetCallback(nullptr, 0);
        if (filter_) filter_->Stop();
        if (grabberPin_) grabberPin_->Disconnect();
        if (cameraPin_) cameraPin_->Disconnect();
    }

    DirectGrabber(const DirectGrabber&) = delete;
    DirectGrabber& operator=(const DirectGrabber&) = delete;

    bool Connected() const { return connected_; }
    VcamTest::SampleRecorder recorder;

private:
    ComPtr<IBaseFilter> filter_;
    ComPtr<ISampleGrabber> grabber_;
    ComPtr<IPin> cameraPin_, grabberPin_;
    bool connected_ = false;
};

#endif
