// Test support: a producer publishing live at its own frame interval, on a thread of its own, into
// a real feed (tests/camera/producer_feed.h). Frame n's bytes are ProducerFeed's pattern seeded
// with n mod 256, so the first byte of a delivered frame, scaled to any size in NV12 or YUY2 (both
// begin with the top left luma sample, which nearest-neighbour sampling takes unchanged), tells
// which producer frame it carries.
#ifndef VCAM_TESTS_CAMERA_LIVE_PRODUCER_H
#define VCAM_TESTS_CAMERA_LIVE_PRODUCER_H

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "base/stop_request.h"
#include "camera/system_clock.h"
#include "tests/camera/producer_feed.h"

class LiveProducer {
public:
    LiveProducer(int32_t width, int32_t height, int64_t frameInterval)
        : feed_(VCAM_HEADER_BYTES + 3 * (VCAM_SLOT_HEADER_BYTES + uint32_t(width) * uint32_t(height) * 3 / 2), width,
                height, frameInterval),
          interval_(frameInterval) {
        if (!feed_.Valid() || !stop_.Create()) return;
        feed_.Publish(1);
        feed_.SetState(VCAM_STATE_RUNNING);
        thread_ = std::thread([this] { Publish(); });
    }
    ~LiveProducer() {
        stop_.Request();
        if (thread_.joinable()) thread_.join();
    }
    LiveProducer(const LiveProducer&) = delete;
    LiveProducer& operator=(const LiveProducer&) = delete;

    bool Valid() const { return thread_.joinable(); }
    uint32_t Published() const { return published_.load(); }

    // The producer frames between consecutive delivered ones (from their first bytes, mod 256):
    // the median, over the given first bytes.
    static int MedianStep(const std::vector<uint8_t>& firstBytes) {
        std::vector<int> steps;
        for (size_t i = 1; i < firstBytes.size(); ++i) steps.push_back(uint8_t(firstBytes[i] - firstBytes[i - 1]));
        if (steps.empty()) return -1;
        std::nth_element(steps.begin(), steps.begin() + steps.size() / 2, steps.end());
        return steps[steps.size() / 2];
    }

private:
    void Publish() {
        SystemPacingClock clock(&stop_);
        uint64_t deadline = ClockNow();
        while (!stop_.Requested()) {
            deadline += uint64_t(interval_);
            SleepUntil(deadline, clock);
            feed_.Publish(uint8_t(feed_.Counter() + 1));
            published_.fetch_add(1);
        }
    }

    ProducerFeed feed_;
    const int64_t interval_;
    Base::StopRequest stop_;
    std::atomic<uint32_t> published_{1};
    std::thread thread_;
};

#endif
