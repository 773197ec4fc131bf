// A previewer as capture applications build one: ICaptureGraphBuilder2::RenderStream from the
// camera into the platform's default video renderer, on the graph's reference clock, in a real
// window (CTest runs this under xvfb-run). The renderer draws a sample when its start time comes on
// that clock; with absolute clock times on the samples none ever came. Wine's renderer takes RGB
// only (Wine has no YUV-to-RGB converter), so the pin is set to RGB32 first.
#include "dshow_camera/vcam_filter.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "capture_graph.h"
#include "dshow/video_formats.h"

namespace {

std::wstring ProgramDirectory() {
    wchar_t path[MAX_PATH];
    std::wstring p(path, GetModuleFileNameW(nullptr, path, MAX_PATH));
    return p.substr(0, p.rfind(L'\\') + 1);
}

// The filter of the graph that answers IBasicVideo: the video renderer.
ComPtr<IBasicVideo> RendererOf(IGraphBuilder* graph) {
    ComPtr<IEnumFilters> filters;
    if (FAILED(graph->EnumFilters(&filters))) return nullptr;
    ComPtr<IBaseFilter> filter;
    while (filters->Next(1, filter.ReleaseAndGetAddressOf(), nullptr) == S_OK) {
        ComPtr<IBasicVideo> video;
        if (SUCCEEDED(filter->QueryInterface(IID_IBasicVideo, reinterpret_cast<void**>(video.GetAddressOf()))))
            return video;
    }
    return nullptr;
}

// Rendered through the preview category, the Smart Tee's preview pin passes the samples on
// without their times (so that late frames are not dropped); through the capture category the
// renderer gets the camera's times and draws each sample when its start time comes.
struct Route {
    const char* name;
    const GUID* category;
};

class PreviewTest : public ::testing::TestWithParam<Route> {};

TEST_P(PreviewTest, RenderStreamIntoTheDefaultVideoRendererDrawsFramesAtTheRate) {
    VcamTest::ComApartment com;
    const GUID* category = GetParam().category;
    // A settings file beside the program offers 640 x 480, a size the window draws at ease.
    const std::wstring settings = ProgramDirectory() + L"VostrelanVirtualCamera.txt";
    std::ofstream(settings.c_str(), std::ios::binary) << "640-480-333333";
    ComPtr<VCamFilter> camera;
    ASSERT_EQ(CreateCamera(camera), S_OK);
    DeleteFileW(settings.c_str());
    HANDLE worker = OpenThread(SYNCHRONIZE, FALSE, camera->WorkerThreadId());
    {
        ComPtr<IGraphBuilder> graph;
        ComPtr<ICaptureGraphBuilder2> builder;
        ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&graph)), S_OK);
        ASSERT_EQ(CoCreateInstance(CLSID_CaptureGraphBuilder2, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&builder)),
                  S_OK);
        ASSERT_EQ(builder->SetFiltergraph(graph.Get()), S_OK);
        ASSERT_EQ(graph->AddFilter(camera.Get(), L"VostrelanVirtualCamera"), S_OK);
        ComPtr<IAMStreamConfig> config;
        ASSERT_EQ(builder->FindInterface(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, camera.Get(), IID_IAMStreamConfig,
                                         reinterpret_cast<void**>(config.GetAddressOf())),
                  S_OK);
        DShow::MediaType rgb;
        DShow::BuildVideoMediaType(rgb, DShow::VideoFormat::RGB32, 640, 480, 333333);
        ASSERT_EQ(config->SetFormat(&rgb), S_OK);
        const HRESULT rendered =
            builder->RenderStream(category, &MEDIATYPE_Video, static_cast<IBaseFilter*>(camera.Get()),
                                  nullptr, nullptr);
        ASSERT_TRUE(rendered == S_OK || rendered == VFW_S_NOPREVIEWPIN) << std::hex << rendered;
        ComPtr<IBasicVideo> renderer = RendererOf(graph.Get());
        ASSERT_NE(renderer, nullptr) << "no video renderer in the graph";

        ComPtr<IMediaControl> control;
        ASSERT_EQ(graph.As(&control), S_OK);
        ComPtr<IVideoWindow> window;
        if (SUCCEEDED(graph->QueryInterface(IID_IVideoWindow, reinterpret_cast<void**>(window.GetAddressOf()))))
            window->put_AutoShow(OATRUE);
        ASSERT_TRUE(SUCCEEDED(control->Run()));
        OAFilterState state = State_Stopped;
        control->GetState(5000, &state);
        EXPECT_EQ(state, State_Running);
        EXPECT_NE(camera->ReferenceClock(), nullptr) << "the graph runs on its default clock";
        Sleep(1000);  // the window comes up

        // Every sample the renderer took was drawn at its time: the renderer holds Receive until
        // then, so the camera's accepted deliveries count the frames drawn.
        const uint64_t before = camera->Pin()->Deliveries().accepted;
        Sleep(3000);
        const uint64_t drawn = camera->Pin()->Deliveries().accepted - before;
        EXPECT_NEAR(double(drawn), 90.0, 15.0) << "frames drawn in 3 s at 30 per second";
        EXPECT_EQ(camera->Pin()->Deliveries().refused, 0u);

        // The renderer shows the camera's 640 x 480 picture in a visible window. (Its current image
        // cannot be read back here: Wine's renderer hands it out only while paused, and a live
        // source delivers nothing to show while paused.)
        long width = 0, height = 0;
        EXPECT_EQ(renderer->get_VideoWidth(&width), S_OK);
        EXPECT_EQ(renderer->get_VideoHeight(&height), S_OK);
        EXPECT_EQ(width, 640);
        EXPECT_EQ(height, 480);
        ASSERT_NE(window, nullptr);
        long visible = OAFALSE;
        EXPECT_EQ(window->get_Visible(&visible), S_OK);
        EXPECT_EQ(visible, OATRUE);

        EXPECT_EQ(control->Stop(), S_OK);
        if (window) window->put_Visible(OAFALSE);
        graph->RemoveFilter(camera.Get());
    }
    camera.Reset();
    EXPECT_EQ(WaitForSingleObject(worker, 10000), WAIT_OBJECT_0);
    CloseHandle(worker);
}

INSTANTIATE_TEST_SUITE_P(Categories, PreviewTest,
                         ::testing::Values(Route{"preview", &PIN_CATEGORY_PREVIEW}, Route{"capture", &PIN_CATEGORY_CAPTURE}),
                         [](const ::testing::TestParamInfo<Route>& info) { return std::string(info.param.name); });

}  // namespace
