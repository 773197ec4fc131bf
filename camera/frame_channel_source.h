// The shared frame channel as the frame composer's picture source: opened when looked at while
// closed, and let go of whenever the composer says so. Windows only (camera/frame_channel.h).
#ifndef VCAM_CAMERA_FRAME_CHANNEL_SOURCE_H
#define VCAM_CAMERA_FRAME_CHANNEL_SOURCE_H

#include "camera/frame_channel.h"
#include "camera/frame_composer.h"

class FrameChannelSource : public FrameSource {
public:
    // How the channel is opened: by default as the camera in a capture application opens it.
    using Opener = FrameChannelReader (*)();
    explicit FrameChannelSource(Opener open = OpenFrameChannel) : open_(open) {}

    std::int32_t State() override {
        if (!reader_) reader_ = open_();
        return ChannelState(reader_.get());
    }
    CameraSettings Settings() override { return ReadChannelSettings(reader_.get()); }
    bool ReadNewestFrame(const ScaleSpec& spec, std::uint8_t* destination) override {
        return ::ReadNewestFrame(reader_.get(), spec, destination);
    }
    void Close() override { CloseFrameChannel(reader_); }

private:
    Opener open_;
    FrameChannelReader reader_;
};

#endif
