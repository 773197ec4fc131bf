// An in-process producer for the stream cost benchmark: a thread that publishes NV12 frames of a
// fixed size through the feed library at absolute deadlines on the performance counter, each
// frame carrying its publish time and number in its pixels (bench/frame_stamp.h). Windows only.
#ifndef VCAM_BENCH_STAMPED_PUBLISHER_H
#define VCAM_BENCH_STAMPED_PUBLISHER_H

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <vector>

#include "sdk/vcam_feed.h"

class StampedPublisher {
public:
    StampedPublisher(int32_t width, int32_t height, int64_t frameInterval);
    ~StampedPublisher();  // stops the thread and closes the feed
    StampedPublisher(const StampedPublisher&) = delete;
    StampedPublisher& operator=(const StampedPublisher&) = delete;

    // Creates the feed and starts publishing; the feed library's result code (VCAM_FEED_OK).
    int Start();
    uint32_t Published() const { return published_; }

private:
    static DWORD WINAPI Thread(void* self);
    void Publish();

    const int32_t width_, height_;
    const int64_t interval_;
    std::vector<uint8_t> picture_;  // the frame every publish copies before stamping it
    VcamFeed* feed_ = nullptr;
    HANDLE stop_ = nullptr;
    HANDLE thread_ = nullptr;
    std::atomic<uint32_t> published_{0};
};

#endif
