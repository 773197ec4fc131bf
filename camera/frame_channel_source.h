// The shared frame channel as the frame composer's picture source: opened when looked at while
// closed, and let go of whenever the composer says so. Windows only (camera/frame_channel.h).
#ifndef VCAM_CAMERA_FRAME_CHANNEL_SOURCE_H
#define VCAM_CAMERA_FRAME_CHANNEL_SOURCE_H

#include "camera/frame_channel.h"
#include "camera/frame_composer.h"

class FrameChannelSource final : public FrameSource {
public:
    std::int32_t State() override {
        if (!reader_) reader_ = OpenFrameChannel();
        return ChannelState(reader_.get());
    }
    CameraSettings Settings() override { return ReadChannelSettings(reader_.get()); }
    bool ReadNewestFrame(const ScaleSpec& spec, std::uint8_t* destination) override {
        return ::ReadNewestFrame(reader_.get(), spec, destination);
    }
    void Close() override { CloseFrameChannel(reader_); }

    // For the worker's pace: the write counter and frame interval of a running producer, looked at
    // through the reader that is open (none is opened for it); false without one.
    bool PublishState(std::uint32_t& counter, std::int64_t& frameInterval) const {
        if (!ReadPublishCounter(reader_.get(), counter)) return false;
        frameInterval = ReadChannelSettings(reader_.get()).frameInterval;
        return true;
    }

private:
    FrameChannelReader reader_;
};

#endif
