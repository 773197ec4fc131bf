// The producer's feed as the Media Foundation camera's picture source: the feed of the console's
// session when the camera runs in session 0, as in the Frame Server (camera/session_feed.h). When
// another session takes the console (a user switch), the feed it holds is let go of before the next
// look, so that the new user never sees the previous user's producer. Windows only.
#ifndef VCAM_CAMERA_SESSION_FEED_SOURCE_H
#define VCAM_CAMERA_SESSION_FEED_SOURCE_H

#include <cstdint>

#include "camera/feed_source.h"
#include "camera/session_feed.h"

class SessionFeedSource final : public FeedSource {
public:
    // consoleSession: asks the system which session is at the console (a stand-in in tests).
    explicit SessionFeedSource(std::uint32_t (*consoleSession)() = ConsoleSession)
        : FeedSource(OpenSessionFeed), consoleSession_(consoleSession) {}

    std::int32_t State() override {
        const std::uint32_t console = consoleSession_();
        if (console != openedAt_) {
            Close();
            openedAt_ = console;
        }
        return FeedSource::State();
    }

private:
    std::uint32_t (*consoleSession_)();
    std::uint32_t openedAt_ = kNoConsoleSession;
};

#endif
