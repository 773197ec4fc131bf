// The registered camera driven the way real capture applications choose a format and read the
// picture, each step as the application makes it, with the platform's own objects: the system
// device enumerator, the device's property bag, the capture graph builder, Wine's Sample Grabber
// and Null Renderer. A producer feed in this process feeds the camera, so each test can check
// that the picture is the producer's, converted and scaled, and the right way up.
#include <gtest/gtest.h>

#include <dshow.h>
#include <qedit.h>
#include <wrl/client.h>

#include <memory>
#include <string>
#include <vector>

#include "kernels/frame_scaler.h"
#include "tests/dshow_camera/capture_graph.h"
#include "tests/camera/producer_feed.h"
#include "tests/support/camera_dll.h"
#include "tests/support/com_apartment.h"
#include "tests/support/pin_lookup.h"
#include "tests/support/rgb_reference.h"

using Microsoft::WRL::ComPtr;

namespace {

constexpr int32_t kProducerWidth = 1280, kProducerHeight = 720;

// A running producer at 1280 x 720 whose published frame has a bright bottom and a dark top, and
// texture everywhere, so that a picture upside down or shifted cannot match.
std::unique_ptr<ProducerFeed> RunningProducer() {
    const uint32_t frameBytes = uint32_t(kProducerWidth) * kProducerHeight * 3 / 2;
    auto producer = std::make_unique<ProducerFeed>(VCAM_HEADER_BYTES + 3 * (VCAM_SLOT_HEADER_BYTES + frameBytes),
                                                    kProducerWidth, kProducerHeight, 333333);
    if (!producer->Valid()) return nullptr;
    for (int slot = 0; slot < VCAM_SLOT_COUNT; ++slot) {
        uint8_t* frame = producer->SlotFrame(slot);
        for (int32_t row = 0; row < kProducerHeight; ++row) {
            for (int32_t column = 0; column < kProducerWidth; ++column) {
                frame[row * kProducerWidth + column] = uint8_t(20 + row * 200 / kProducerHeight + (column * 7 + row) % 13);
            }
        }
        uint8_t* chroma = frame + kProducerWidth * kProducerHeight;
        for (int32_t i = 0; i < kProducerWidth * kProducerHeight / 2; ++i) chroma[i] = uint8_t(90 + (i * 5) % 80);
    }
    producer->SetCounter(1);
    producer->SetState(VCAM_STATE_RUNNING);
    return producer;
}

// The producer's frame as the camera should deliver it in a layout at a size.
std::vector<BYTE> Expected(ProducerFeed& producer, ScaleMode mode, int32_t width, int32_t height) {
    const uint8_t* frame = producer.SlotFrame(1);
    if (mode == ScaleMode::Rgb24 || mode == ScaleMode::Rgb32) {
        return VcamTest::ReferenceRgbFrame(frame, kProducerWidth, kProducerHeight, width, height,
                                           mode == ScaleMode::Rgb24 ? 3 : 4);
    }
    const ScaleSpec spec =
        ScaleSpec::For(mode).WithSource({kProducerWidth, kProducerHeight}).WithTarget({width, height});
    std::vector<BYTE> out(ScaleTargetBytes(spec));
    ScaleFrame(spec, out.data(), frame);
    return out;
}

class FormatSequencesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dll.Complete()) << "the camera DLL or one of its exports is missing";
        ASSERT_TRUE(SUCCEEDED(com.Result()));
        ASSERT_EQ(dll.RegisterServer(), S_OK);
        producer = RunningProducer();
        ASSERT_TRUE(producer);
    }
    void TearDown() override {
        dll.UnregisterServer();
    }

    // What Chromium and OpenCV do first: the system device enumerator's video input category,
    // each device's property bag, the filter of the one whose "FriendlyName" is the camera's.
    ComPtr<IBaseFilter> BindCameraByFriendlyName() {
        ComPtr<ICreateDevEnum> devices;
        EXPECT_EQ(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&devices)), S_OK);
        ComPtr<IEnumMoniker> monikers;
        if (!devices || devices->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, &monikers, 0) != S_OK) return nullptr;
        ComPtr<IMoniker> moniker;
        while (monikers->Next(1, moniker.ReleaseAndGetAddressOf(), nullptr) == S_OK) {
            ComPtr<IPropertyBag> properties;
            if (FAILED(moniker->BindToStorage(nullptr, nullptr, IID_PPV_ARGS(&properties)))) continue;
            VARIANT name;
            VariantInit(&name);
            const bool ours = SUCCEEDED(properties->Read(L"FriendlyName", &name, nullptr)) && name.vt == VT_BSTR &&
                              std::wstring(name.bstrVal) == L"VostrelanVirtualCamera";
            VariantClear(&name);
            if (!ours) continue;
            ComPtr<IBaseFilter> filter;
            EXPECT_EQ(moniker->BindToObject(nullptr, nullptr, IID_PPV_ARGS(&filter)), S_OK);
            return filter;
        }
        ADD_FAILURE() << "the camera is not listed";
        return nullptr;
    }

    // Runs the graph without a reference clock (both applications render as samples come) until
    // a few samples arrived, then stops it; the samples.
    static std::vector<VcamTest::RecordedSample> RunAndRecord(IGraphBuilder* graph, VcamTest::SampleRecorder& recorder) {
        ComPtr<IMediaFilter> timing;
        ComPtr<IMediaControl> control;
        EXPECT_EQ(graph->QueryInterface(IID_PPV_ARGS(&timing)), S_OK);
        EXPECT_EQ(graph->QueryInterface(IID_PPV_ARGS(&control)), S_OK);
        if (!timing || !control || FAILED(timing->SetSyncSource(nullptr)) || FAILED(control->Run())) return {};
        const std::vector<VcamTest::RecordedSample> samples = recorder.WaitFor(5);
        control->Stop();
        return samples;
    }

    // The first sample (kept whole) and the last are the producer's frame as expected.
    static void ExpectProducerFrames(const std::vector<VcamTest::RecordedSample>& samples, const std::vector<BYTE>& expected) {
        ASSERT_GE(samples.size(), 5u) << "fewer than 5 samples within 20 s";
        EXPECT_TRUE(samples.front().bytes == expected) << "the first sample is not the producer's frame ("
                                                       << samples.front().bytes.size() << " bytes)";
        EXPECT_EQ(samples.back().hash, VcamTest::ContentHash(expected)) << "the last sample is not the producer's frame";
    }

    VcamTest::ComApartment com{COINIT_APARTMENTTHREADED};
    CameraDll dll;
    std::unique_ptr<ProducerFeed> producer;
};

// Chromium's DirectShow capture: the output pin whose IKsPropertySet category is capture, every
// capability read through GetStreamCaps, SetFormat with the I420 capability at 640 x 480, a sink
// connected with that same media type, and frames read as I420 of that size.
TEST_F(FormatSequencesTest, ChromiumStyleI420At640x480) {
    VcamTest::SampleRecorder recorder;  // outlives the graph
    recorder.keepBytes = 1;
    ComPtr<IBaseFilter> camera = BindCameraByFriendlyName();
    ASSERT_TRUE(camera);
    ComPtr<IGraphBuilder> graph;
    ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&graph)), S_OK);
    ASSERT_EQ(graph->AddFilter(camera.Get(), L"Video Capture"), S_OK);

    ComPtr<IPin> capturePin;
    ComPtr<IEnumPins> pins;
    ASSERT_EQ(camera->EnumPins(&pins), S_OK);
    ComPtr<IPin> pin;
    while (!capturePin && pins->Next(1, pin.ReleaseAndGetAddressOf(), nullptr) == S_OK) {
        PIN_DIRECTION direction;
        ComPtr<IKsPropertySet> properties;
        GUID category = GUID_NULL;
        DWORD returned = 0;
        if (SUCCEEDED(pin->QueryDirection(&direction)) && direction == PINDIR_OUTPUT && SUCCEEDED(pin.As(&properties)) &&
            SUCCEEDED(properties->Get(AMPROPSETID_Pin, AMPROPERTY_PIN_CATEGORY, nullptr, 0, &category, sizeof category,
                                      &returned)) &&
            category == PIN_CATEGORY_CAPTURE) {
            capturePin = pin;
        }
    }
    ASSERT_TRUE(capturePin) << "no capture pin";

    ComPtr<IAMStreamConfig> config;
    ASSERT_EQ(capturePin.As(&config), S_OK);
    int count = 0, size = 0;
    ASSERT_EQ(config->GetNumberOfCapabilities(&count, &size), S_OK);
    ASSERT_EQ(size, int(sizeof(VIDEO_STREAM_CONFIG_CAPS)));
    AM_MEDIA_TYPE* chosen = nullptr;
    for (int i = 0; i < count; ++i) {
        AM_MEDIA_TYPE* type = nullptr;
        VIDEO_STREAM_CONFIG_CAPS caps;
        ASSERT_EQ(config->GetStreamCaps(i, &type, reinterpret_cast<BYTE*>(&caps)), S_OK);
        ASSERT_TRUE(type->formattype == FORMAT_VideoInfo && type->cbFormat >= sizeof(VIDEOINFOHEADER));
        if (!chosen && type->subtype == DShow::MEDIASUBTYPE_I420) {
            chosen = type;
            continue;
        }
        CoTaskMemFree(type->pbFormat);
        CoTaskMemFree(type);
    }
    ASSERT_NE(chosen, nullptr) << "no I420 capability";
    auto* info = reinterpret_cast<VIDEOINFOHEADER*>(chosen->pbFormat);
    info->bmiHeader.biWidth = 640;
    info->bmiHeader.biHeight = 480;
    info->bmiHeader.biSizeImage = 640 * 480 * 3 / 2;
    chosen->lSampleSize = 640 * 480 * 3 / 2;
    ASSERT_EQ(config->SetFormat(chosen), S_OK);

    ComPtr<IBaseFilter> grabberFilter, renderer;
    ASSERT_EQ(CoCreateInstance(VcamTest::kSampleGrabberClass, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&grabberFilter)), S_OK);
    ASSERT_EQ(CoCreateInstance(VcamTest::kNullRendererClass, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&renderer)), S_OK);
    ComPtr<ISampleGrabber> grabber;
    ASSERT_EQ(grabberFilter.As(&grabber), S_OK);
    ASSERT_EQ(grabber->SetCallback(&recorder, 0), S_OK);
    ASSERT_EQ(graph->AddFilter(grabberFilter.Get(), L"Sink"), S_OK);
    ASSERT_EQ(graph->AddFilter(renderer.Get(), L"Renderer"), S_OK);
    ComPtr<IPin> sinkIn = VcamTest::FirstPinOf(grabberFilter.Get(), PINDIR_INPUT);
    ASSERT_EQ(graph->ConnectDirect(capturePin.Get(), sinkIn.Get(), chosen), S_OK);
    CoTaskMemFree(chosen->pbFormat);
    CoTaskMemFree(chosen);
    ASSERT_EQ(graph->ConnectDirect(VcamTest::FirstPinOf(grabberFilter.Get(), PINDIR_OUTPUT).Get(),
                                   VcamTest::FirstPinOf(renderer.Get(), PINDIR_INPUT).Get(), nullptr),
              S_OK);
    AM_MEDIA_TYPE connected{};
    ASSERT_EQ(grabber->GetConnectedMediaType(&connected), S_OK);
    EXPECT_EQ(connected.subtype, DShow::MEDIASUBTYPE_I420);
    EXPECT_EQ(reinterpret_cast<VIDEOINFOHEADER*>(connected.pbFormat)->bmiHeader.biWidth, 640);
    CoTaskMemFree(connected.pbFormat);

    ExpectProducerFrames(RunAndRecord(graph.Get(), recorder), Expected(*producer, ScaleMode::I420, 640, 480));
    graph->RemoveFilter(camera.Get());
}

// OpenCV's DirectShow backend (videoInput): IAMStreamConfig found through the capture graph
// builder, GetFormat, the subtype and size written into that media type (its bit count left as it
// was) and SetFormat; a Sample Grabber told to take RGB24, RenderStream through it into a Null
// Renderer (preview category first, then capture), no reference clock, frames read as a
// bottom-up RGB24 bitmap.
TEST_F(FormatSequencesTest, OpenCvStyleRgb24At800x600) {
    VcamTest::SampleRecorder recorder;
    recorder.keepBytes = 1;
    ComPtr<IBaseFilter> camera = BindCameraByFriendlyName();
    ASSERT_TRUE(camera);
    ComPtr<IGraphBuilder> graph;
    ComPtr<ICaptureGraphBuilder2> builder;
    ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&graph)), S_OK);
    ASSERT_EQ(CoCreateInstance(CLSID_CaptureGraphBuilder2, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&builder)), S_OK);
    ASSERT_EQ(builder->SetFiltergraph(graph.Get()), S_OK);
    ASSERT_EQ(graph->AddFilter(camera.Get(), L"Video Capture"), S_OK);

    ComPtr<IAMStreamConfig> config;
    ASSERT_EQ(builder->FindInterface(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, camera.Get(), IID_IAMStreamConfig,
                                     reinterpret_cast<void**>(config.GetAddressOf())),
              S_OK);
    AM_MEDIA_TYPE* type = nullptr;
    ASSERT_EQ(config->GetFormat(&type), S_OK);
    auto* info = reinterpret_cast<VIDEOINFOHEADER*>(type->pbFormat);
    info->bmiHeader.biWidth = 800;
    info->bmiHeader.biHeight = 600;
    type->subtype = MEDIASUBTYPE_RGB24;
    type->lSampleSize = 800 * 600 * 3;
    info->bmiHeader.biSizeImage = 800 * 600 * 3;
    ASSERT_EQ(config->SetFormat(type), S_OK);
    CoTaskMemFree(type->pbFormat);
    CoTaskMemFree(type);

    ComPtr<IBaseFilter> grabberFilter, renderer;
    ASSERT_EQ(CoCreateInstance(VcamTest::kSampleGrabberClass, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&grabberFilter)), S_OK);
    ASSERT_EQ(CoCreateInstance(VcamTest::kNullRendererClass, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&renderer)), S_OK);
    ComPtr<ISampleGrabber> grabber;
    ASSERT_EQ(grabberFilter.As(&grabber), S_OK);
    AM_MEDIA_TYPE wanted{};
    wanted.majortype = MEDIATYPE_Video;
    wanted.subtype = MEDIASUBTYPE_RGB24;
    wanted.formattype = FORMAT_VideoInfo;
    ASSERT_EQ(grabber->SetMediaType(&wanted), S_OK);
    ASSERT_EQ(grabber->SetOneShot(FALSE), S_OK);
    ASSERT_EQ(grabber->SetBufferSamples(FALSE), S_OK);
    ASSERT_EQ(grabber->SetCallback(&recorder, 0), S_OK);
    ASSERT_EQ(graph->AddFilter(grabberFilter.Get(), L"Sample Grabber"), S_OK);
    ASSERT_EQ(graph->AddFilter(renderer.Get(), L"NullRenderer"), S_OK);
    HRESULT rendered = builder->RenderStream(&PIN_CATEGORY_PREVIEW, &MEDIATYPE_Video, camera.Get(), grabberFilter.Get(),
                                             renderer.Get());
    if (FAILED(rendered)) {
        rendered = builder->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, camera.Get(), grabberFilter.Get(),
                                         renderer.Get());
    }
    ASSERT_TRUE(SUCCEEDED(rendered)) << std::hex << rendered;
    AM_MEDIA_TYPE connected{};
    ASSERT_EQ(grabber->GetConnectedMediaType(&connected), S_OK);
    EXPECT_EQ(connected.subtype, MEDIASUBTYPE_RGB24);
    const auto* bitmap = &reinterpret_cast<VIDEOINFOHEADER*>(connected.pbFormat)->bmiHeader;
    EXPECT_EQ(bitmap->biWidth, 800);
    EXPECT_EQ(bitmap->biHeight, 600);  // positive: bottom-up
    EXPECT_EQ(bitmap->biBitCount, 24);
    EXPECT_EQ(bitmap->biCompression, DWORD(BI_RGB));
    CoTaskMemFree(connected.pbFormat);

    const std::vector<VcamTest::RecordedSample> samples = RunAndRecord(graph.Get(), recorder);
    ExpectProducerFrames(samples, Expected(*producer, ScaleMode::Rgb24, 800, 600));
    ASSERT_FALSE(samples.empty());
    const std::vector<BYTE>& frame = samples.front().bytes;
    ASSERT_EQ(frame.size(), 800u * 600u * 3u);
    // The right way up: the first row in memory is the bottom of the picture, which is bright.
    long first = 0, last = 0;
    for (size_t i = 0; i < 800 * 3; ++i) {
        first += frame[i];
        last += frame[frame.size() - 800 * 3 + i];
    }
    EXPECT_GT(first, last) << "the picture is upside down";
    graph->RemoveFilter(camera.Get());
}

}  // namespace
