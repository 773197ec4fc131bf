// A Sample Grabber callback that records every sample it is passed (tests/support/recorded_sample.h)
// and lets the test wait for a number of them. It lives on the test's stack or in its fixture and
// is not counted (StackGrabberCallback): declare it before the graph, so that it outlives every
// delivery the grabber may still make.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "tests/support/recorded_sample.h"
#include "tests/support/sample_grabber.h"

namespace VcamTest {

class SampleRecorder : public StackGrabberCallback {
public:
    SampleRecorder();
    ~SampleRecorder();
    SampleRecorder(const SampleRecorder&) = delete;
    SampleRecorder& operator=(const SampleRecorder&) = delete;

    STDMETHODIMP SampleCB(double, IMediaSample* sample) override;

    // Waits until at least count samples have arrived in all (up to timeoutMs); gives them all.
    std::vector<RecordedSample> WaitFor(std::size_t count, DWORD timeoutMs = 20000);
    std::vector<RecordedSample> Samples();
    std::size_t Count();
    void Clear();

    // The first keepBytes samples keep a copy of their data.
    std::size_t keepBytes = 4;
    // Every sample's data is hashed (RecordedSample::hash). Off where frames come as fast as
    // buffers do and only sizes, times and edge bytes are looked at.
    bool hashContents = true;
    // Runs inside the delivery, after the sample was recorded.
    std::function<void(IMediaSample*)> onSample;

private:
    std::mutex lock_;
    std::vector<RecordedSample> samples_;
    std::size_t wanted_ = SIZE_MAX;
    HANDLE enough_;
};

}  // namespace VcamTest
