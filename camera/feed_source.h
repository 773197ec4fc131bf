// The feed as the frame composer's picture source: opened when looked at while
// closed, and let go of whenever the composer says so. Windows only (camera/feed_reader.h).
#ifndef VCAM_CAMERA_FEED_SOURCE_H
#define VCAM_CAMERA_FEED_SOURCE_H

#include "camera/feed_reader.h"
#include "camera/frame_clock.h"
#include "camera/frame_composer.h"

class FeedSource : public FrameSource, public PublishProbe {
public:
    // How the feed is opened: by default as the camera in a capture application opens it.
    using Opener = UniqueFeedReader (*)();
    explicit FeedSource(Opener open = OpenFeed) : open_(open) {}

    std::int32_t State() override {
        if (!reader_) reader_ = open_();
        return FeedState(reader_.get());
    }
    CameraSettings Settings() override { return ReadFeedSettings(reader_.get()); }
    bool ReadNewestFrame(const ScaleSpec& spec, std::uint8_t* destination) override {
        return ::ReadNewestFrame(reader_.get(), spec, destination);
    }
    bool NextReadAtRisk() const override { return ::NextReadAtRisk(reader_.get()); }
    void Close() override { CloseFeed(reader_); }

    // For the frame clock's phase lock: looked at through the reader that is open (none is opened
    // for it).
    bool PublishState(std::uint32_t& counter, std::int64_t& frameInterval) const override {
        if (!ReadPublishCounter(reader_.get(), counter)) return false;
        frameInterval = ReadFeedSettings(reader_.get()).frameInterval;
        return true;
    }

private:
    Opener open_;
    UniqueFeedReader reader_;
};

#endif
