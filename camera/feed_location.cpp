#include "camera/feed_location.h"

#include "sdk/vcam_feed_format.h"

FeedLocation LocateSessionFeed(std::uint32_t processSession, std::uint32_t consoleSession) {
    // A process in a user's session (console or remote) reads the feed of its own session. So does
    // a session-0 process while session 0 is the console's, as before Windows Vista.
    if (processSession != 0 || consoleSession == 0) return FeedLocation{FeedLocation::Place::OwnSession, 0};
    // Session 0 itself holds no user's feed, and with no session at the console there is no user
    // whose feed to show.
    if (consoleSession == kNoConsoleSession) return FeedLocation{FeedLocation::Place::Nowhere, 0};
    return FeedLocation{FeedLocation::Place::OtherSession, consoleSession};
}

std::wstring FeedObjectName(const FeedLocation& location) {
    switch (location.place) {
        case FeedLocation::Place::OwnSession: return VCAM_FEED_NAME;
        case FeedLocation::Place::OtherSession:
            return L"Session\\" + std::to_wstring(location.session) + L"\\" VCAM_FEED_NAME;
        default: return std::wstring();
    }
}
