// The producer's feed as the Media Foundation camera's picture source: the feed of the console's
// session when the camera runs in session 0, as in the Frame Server (camera/session_feed.h).
// Windows only.
#ifndef VCAM_CAMERA_SESSION_FEED_SOURCE_H
#define VCAM_CAMERA_SESSION_FEED_SOURCE_H

#include "camera/frame_channel_source.h"
#include "camera/session_feed.h"

class SessionFeedSource final : public FrameChannelSource {
public:
    SessionFeedSource() : FrameChannelSource(OpenSessionFeed) {}
};

#endif
