// The camera's stream as the stream cost benchmark drives it, in either of the two cameras: the
// DirectShow filter in the platform's filter graph, connected to a recording sink, as a capture
// application runs it; or the Media Foundation source, created from the same DLL and driven as the
// Frame Server drives it (started in its current media type, three sample requests kept waiting).
// Each frame that arrives is handed to a callback on the thread it arrives on, at once. Windows only;
// the Media Foundation source exists in the 64-bit build only.
#ifndef VCAM_BENCH_MEASURED_STREAM_H
#define VCAM_BENCH_MEASURED_STREAM_H

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class CameraDll;

// One frame as it arrived: in the sink's Receive, or as the stream's sample event was taken.
struct ArrivedFrame {
    std::int64_t ticks = 0;  // performance counter at the arrival
    bool hasTimes = false;
    std::int64_t start = 0, stop = 0;  // the sample's times, 100 ns units
    const std::uint8_t* data = nullptr;  // the frame, in the stream's format
    std::size_t length = 0;
};

class MeasuredStream {
public:
    using OnArrival = std::function<void(const ArrivedFrame&)>;
    virtual ~MeasuredStream() = default;

    // Which camera this is, for the report.
    virtual const char* Name() const = 0;
    // Makes the camera and readies its stream in its initial format; empty, or what failed.
    virtual std::string Build() = 0;
    // The stream's format: whether NV12, and its size.
    virtual bool Nv12() const = 0;
    virtual std::int32_t Width() const = 0;
    virtual std::int32_t Height() const = 0;
    // Starts the stream; every arrival goes to onArrival until Stop. Empty, or what failed.
    virtual std::string Run(OnArrival onArrival) = 0;
    // The threads the camera runs its frames on, once frames arrive (not the benchmark's own).
    virtual std::vector<DWORD> CameraThreads() = 0;
    // Stops the stream; no arrival is handed on afterwards.
    virtual void Stop() = 0;
};

std::unique_ptr<MeasuredStream> NewDirectShowStream(CameraDll& dll);
// Null in a build without the Media Foundation source.
std::unique_ptr<MeasuredStream> NewMediaFoundationStream(CameraDll& dll);

#endif
