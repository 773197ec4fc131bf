// A capture host that hangs on purpose, for checking the soak's hang report: it creates the
// registered camera, runs it into a RecordingSink and prints "frame= N" for every sample, as
// ffmpeg prints its progress; after FRAMES samples the sink blocks inside Receive for good, so
// the camera's worker stands still in its delivery and the report must show both stacks.
//   blocking_host FRAMES
// Never ends by itself once blocked; exit code 1 when the camera or the graph cannot be had,
// 2 bad arguments.
#include <cstdio>
#include <cwchar>

#include "tests/support/camera_graph.h"

namespace {

// Named so that a backtrace says at once what the thread is doing.
__attribute__((noinline)) void BlockForeverInReceive() {
    const HANDLE never = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    WaitForSingleObject(never, INFINITE);
}

int Host(long frames) {
    VcamTest::ComApartment com;
    ComPtr<IBaseFilter> camera;
    if (FAILED(CoCreateInstance(CLSID_VostrelanVirtualCamera, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                reinterpret_cast<void**>(camera.GetAddressOf()))))
        return 1;
    CameraGraph graph(camera);
    if (!graph.Ready()) return 1;
    graph.Sink().onReceive = [frames, &graph](IMediaSample*) {
        const long n = graph.Sink().Samples();
        std::fprintf(stderr, "frame= %ld\r", n);
        std::fflush(stderr);
        if (n >= frames) BlockForeverInReceive();
    };
    if (graph.Connect() != S_OK || FAILED(graph.Run())) return 1;
    for (;;) Sleep(INFINITE);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    const long frames = argc == 2 ? std::wcstol(argv[1], nullptr, 10) : 0;
    if (frames <= 0) return 2;
    return Host(frames);
}
