// Wine's filter graph for the framework tests: the graph (with Wine's Sample Grabber, recorded by
// VcamTest::SampleRecorder, and Null Renderer in it) and a thread that feeds frames into the
// source's pin.
#pragma once

#include <windows.h>
#include <dshow.h>
#include <qedit.h>

#include <atomic>
#include <functional>

#include "test_support.h"
#include "tests/support/pin_lookup.h"
#include "tests/support/sample_grabber.h"
#include "tests/support/sample_recorder.h"

namespace DShowTest {

// A filter graph holding the test source, created in the test's apartment.
struct Graph {
    ComPtr<IGraphBuilder> builder;
    ComPtr<IMediaControl> control;
    ComPtr<IMediaFilter> mediaFilter;
    HRESULT created = E_FAIL;

    Graph();
    // Adds a filter created from a class identifier; null on failure.
    ComPtr<IBaseFilter> Add(const CLSID& classId, const wchar_t* name);
    HRESULT Add(IBaseFilter* filter, const wchar_t* name) { return builder->AddFilter(filter, name); }
    // Waits for a state change to complete (bounded).
    FILTER_STATE SettledState();
};

// Feeds frames into a pin from a thread of its own, as the camera's frame worker does: acquire,
// fill the whole capacity with the frame number, deliver with consecutive times.
class Feeder {
public:
    // maxFrames 0: until Stop. pause: milliseconds between frames (0: as fast as buffers come).
    Feeder(DShow::OutputPin* pin, size_t maxFrames, DWORD pause, REFERENCE_TIME interval = 333333);
    ~Feeder();
    void Stop() { stop_ = true; }
    // Waits (bounded) for the thread to end; false if it did not.
    bool Join(DWORD milliseconds);
    size_t Delivered() const { return delivered_; }
    size_t Refused() const { return refused_; }
    // Every acquisition tried, delivered or refused.
    size_t Attempts() const { return delivered_ + refused_; }
    // Runs between frames on the feeding thread (for format changes made by the deliverer).
    std::function<void(size_t frame)> betweenFrames;

private:
    static DWORD WINAPI Run(void* self);
    DShow::OutputPin* pin_;
    size_t maxFrames_;
    DWORD pause_;
    REFERENCE_TIME interval_;
    std::atomic<bool> stop_{false};
    std::atomic<size_t> delivered_{0};
    std::atomic<size_t> refused_{0};
    HANDLE thread_ = nullptr;
};

}  // namespace DShowTest
