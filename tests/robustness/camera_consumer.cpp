// A capture host of the tests' own: loads the camera DLL beside it, runs the camera into a
// RecordingSink in Wine's filter graph until SAMPLES samples arrived, and checks them.
//   camera_consumer SAMPLES LUMA
// Exit code: 0 when SAMPLES samples arrived within a minute, every one of the negotiated image
// size, the last one of luma LUMA at its top-left pixel; 1 no camera or graph, 2 no connection,
// 3 no run, 4 too few samples, 5 samples of the wrong size, 6 another picture, 7 bad arguments.
#include <cwchar>

#include "tests/support/camera_graph.h"

namespace {

int Consume(long samples, int luma) {
    VcamTest::ComApartment com;
    CameraDll dll;
    if (!dll.Complete()) return 1;
    CameraGraph graph(dll);
    if (!graph.Ready()) return 1;
    if (graph.Connect() != S_OK) return 2;
    if (FAILED(graph.Run())) return 3;
    const bool arrived = graph.WaitForSamples(samples, 60000);
    graph.Stop();
    if (!arrived) return 4;
    if (graph.Sink().WrongSamples() != 0) return 5;
    if (graph.Sink().LastFirstByte() != luma) return 6;
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 3) return 7;
    const long samples = std::wcstol(argv[1], nullptr, 10);
    const long luma = std::wcstol(argv[2], nullptr, 10);
    if (samples <= 0 || luma < 0 || luma > 255) return 7;
    return Consume(samples, int(luma));
}
