#include "bench/stamped_publisher.h"

#include <mmsystem.h>

#include <algorithm>
#include <cstring>

#include "bench/frame_stamp.h"
#include "camera/system_clock.h"
#include "sdk/vcam_feed_signal.h"

StampedPublisher::StampedPublisher(int32_t width, int32_t height, int64_t frameInterval, bool signal)
    : width_(width), height_(height), interval_(frameInterval), signal_(signal) {
    // A picture with some detail in both planes: diagonal luma ramps, chroma bands.
    picture_.resize(size_t(width) * size_t(height) * 3 / 2);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) picture_[size_t(y) * width + x] = uint8_t(16 + (x + y) % 220);
    for (size_t i = size_t(width) * height; i < picture_.size(); ++i) picture_[i] = uint8_t(64 + (i / 97) % 128);
}

StampedPublisher::~StampedPublisher() {
    if (thread_) {
        stop_.Request();
        WaitForSingleObject(thread_, INFINITE);
        CloseHandle(thread_);
    }
    vcam_feed_close(feed_);
}

int StampedPublisher::Start(uint64_t firstPublish) {
    firstPublish_ = firstPublish;
    lateness_.reserve(30 * 3600);
    const int created = vcam_feed_create(width_, height_, interval_, &feed_);
    if (created != VCAM_FEED_OK) return created;
    if (!signal_) vcam_feed_without_signal(feed_);
    thread_ = stop_.Create() ? CreateThread(nullptr, 0, Thread, this, 0, nullptr) : nullptr;
    return thread_ ? VCAM_FEED_OK : VCAM_FEED_ERROR_SYSTEM;
}

DWORD WINAPI StampedPublisher::Thread(void* self) {
    timeBeginPeriod(1);
    static_cast<StampedPublisher*>(self)->Publish();
    timeEndPeriod(1);
    return 0;
}

void StampedPublisher::Publish() {
    // The camera's own wait (timer, then a yield), with a lead long enough for the timer's lateness
    // on a loaded machine (the camera's own is shorter: it weighs the yield's CPU against
    // punctuality): a producer as punctual as the platform lets one be, so that what the
    // benchmark sees late is the camera's doing.
    SystemPacingClock clock(&stop_);
    clock.lead = TimerLead(TimerLead::kMinTimerLead, 20000, TimerLead::kFallsPerRise);
    uint64_t deadline = std::max<uint64_t>(ClockNow(), firstPublish_);
    if (SleepUntil(deadline, clock) && stop_.Requested()) return;
    for (uint32_t sequence = 1;; ++sequence) {
        uint8_t* frame = vcam_feed_frame_buffer(feed_);
        std::memcpy(frame, picture_.data(), picture_.size());
        LARGE_INTEGER now;
        QueryPerformanceCounter(&now);
        const uint64_t at = ClockNow();
        WriteFrameStamp(frame, width_, height_, FrameStamp{uint64_t(now.QuadPart), sequence});
        if (lateness_.size() < lateness_.capacity()) lateness_.push_back(int64_t(at - deadline));
        vcam_feed_publish_buffer(feed_);
        published_ = sequence;

        deadline += uint64_t(interval_);
        SleepUntil(deadline, clock);
        if (stop_.Requested()) return;
    }
}
