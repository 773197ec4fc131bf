#include "bench/stamped_publisher.h"

#include <mmsystem.h>

#include <cstring>

#include "bench/frame_stamp.h"

StampedPublisher::StampedPublisher(int32_t width, int32_t height, int64_t frameInterval)
    : width_(width), height_(height), interval_(frameInterval) {
    // A picture with some detail in both planes: diagonal luma ramps, chroma bands.
    picture_.resize(size_t(width) * size_t(height) * 3 / 2);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) picture_[size_t(y) * width + x] = uint8_t(16 + (x + y) % 220);
    for (size_t i = size_t(width) * height; i < picture_.size(); ++i) picture_[i] = uint8_t(64 + (i / 97) % 128);
}

StampedPublisher::~StampedPublisher() {
    if (thread_) {
        SetEvent(stop_);
        WaitForSingleObject(thread_, INFINITE);
        CloseHandle(thread_);
    }
    if (stop_) CloseHandle(stop_);
    vcam_feed_close(feed_);
}

int StampedPublisher::Start() {
    const int created = vcam_feed_create(width_, height_, interval_, &feed_);
    if (created != VCAM_FEED_OK) return created;
    stop_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    thread_ = stop_ ? CreateThread(nullptr, 0, Thread, this, 0, nullptr) : nullptr;
    return thread_ ? VCAM_FEED_OK : VCAM_FEED_ERROR_SYSTEM;
}

DWORD WINAPI StampedPublisher::Thread(void* self) {
    timeBeginPeriod(1);
    static_cast<StampedPublisher*>(self)->Publish();
    timeEndPeriod(1);
    return 0;
}

void StampedPublisher::Publish() {
    LARGE_INTEGER frequency, now;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&now);
    const int64_t step = interval_ * frequency.QuadPart / 10000000;
    int64_t deadline = now.QuadPart;
    for (uint32_t sequence = 1;; ++sequence) {
        uint8_t* frame = vcam_feed_frame_buffer(feed_);
        std::memcpy(frame, picture_.data(), picture_.size());
        QueryPerformanceCounter(&now);
        WriteFrameStamp(frame, width_, height_, FrameStamp{uint64_t(now.QuadPart), sequence});
        vcam_feed_publish_buffer(feed_);
        published_ = sequence;

        deadline += step;
        for (;;) {
            QueryPerformanceCounter(&now);
            const int64_t left = deadline - now.QuadPart;
            if (left <= 0) break;
            if (WaitForSingleObject(stop_, DWORD(left * 1000 / frequency.QuadPart)) == WAIT_OBJECT_0) return;
        }
        if (WaitForSingleObject(stop_, 0) == WAIT_OBJECT_0) return;
    }
}
