/*
 * Appends one record per delivered sample to a mutex-guarded list and signals a manual-reset event
 * once the count a test asked for is there.
 */
#include "tests/support/sample_recorder.h"

namespace VcamTest {

SampleRecorder::SampleRecorder() : enough_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

SampleRecorder::~SampleRecorder() { CloseHandle(enough_); }

STDMETHODIMP SampleRecorder::SampleCB(double, IMediaSample* sample) {
    bool keep;
    {
        std::lock_guard<std::mutex> guard(lock_);
        keep = samples_.size() < keepBytes;
    }
    RecordedSample r = RecordSample(sample, {hashContents, keep});
    {
        std::lock_guard<std::mutex> guard(lock_);
        samples_.push_back(std::move(r));
        if (samples_.size() >= wanted_) SetEvent(enough_);
    }
    if (onSample) onSample(sample);
    return S_OK;
}

std::vector<RecordedSample> SampleRecorder::WaitFor(std::size_t count, DWORD timeoutMs) {
    {
        // Target and event change under the lock SampleCB takes, so a sample arriving now is
        // either counted here or sets the event itself.
        std::lock_guard<std::mutex> guard(lock_);
        wanted_ = count;
        if (samples_.size() >= count) SetEvent(enough_);
        else ResetEvent(enough_);
    }
    // The wait's result is dropped: after a time-out the caller gets the fewer samples there are
    // and must check their number.
    WaitForSingleObject(enough_, timeoutMs);
    return Samples();
}

std::vector<RecordedSample> SampleRecorder::Samples() {
    std::lock_guard<std::mutex> guard(lock_);
    return samples_;
}

std::size_t SampleRecorder::Count() {
    std::lock_guard<std::mutex> guard(lock_);
    return samples_.size();
}

void SampleRecorder::Clear() {
    std::lock_guard<std::mutex> guard(lock_);
    samples_.clear();
}

}  // namespace VcamTest
