// An in-process producer for the stream cost benchmark: a thread that publishes NV12 frames of a
// fixed size through the feed library at absolute deadlines on the performance counter, each
// frame carrying its publish time and number in its pixels (bench/frame_stamp.h). Windows only.
#ifndef VCAM_BENCH_STAMPED_PUBLISHER_H
#define VCAM_BENCH_STAMPED_PUBLISHER_H

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <vector>

#include "base/stop_request.h"
#include "sdk/vcam_feed.h"

class StampedPublisher {
public:
    // signal: publish with the feed's publish signal (the library's way); without it, as a producer
    // of an earlier library publishes, for the cameras' phase lock.
    StampedPublisher(int32_t width, int32_t height, int64_t frameInterval, bool signal = true);
    ~StampedPublisher();  // stops the thread and closes the feed
    StampedPublisher(const StampedPublisher&) = delete;
    StampedPublisher& operator=(const StampedPublisher&) = delete;

    // Creates the feed and starts publishing, the first frame at once or, with firstPublish
    // (ClockNow's time, camera/system_clock.h), then; the feed library's result code (VCAM_FEED_OK).
    int Start(uint64_t firstPublish = 0);
    uint32_t Published() const { return published_; }
    // How late frame `sequence` (1 on) was published against the producer's own schedule, in
    // 100 ns units; -1 for a frame not published (or beyond the record).
    int64_t Lateness(uint32_t sequence) const {
        return sequence >= 1 && sequence <= published_ && sequence <= lateness_.size() ? lateness_[sequence - 1] : -1;
    }

private:
    static DWORD WINAPI Thread(void* self);
    void Publish();

    const int32_t width_, height_;
    const int64_t interval_;
    const bool signal_;
    uint64_t firstPublish_ = 0;
    std::vector<uint8_t> picture_;  // the frame every publish copies before stamping it
    std::vector<int64_t> lateness_;  // of each published frame, reserved for an hour at 30 fps
    VcamFeed* feed_ = nullptr;
    Base::StopRequest stop_;
    HANDLE thread_ = nullptr;
    std::atomic<uint32_t> published_{0};
};

#endif
