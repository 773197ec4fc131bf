#include "camera/session_feed_name.h"

#include "sdk/vcam_feed_format.h"

SessionFeedLocation LocateSessionFeed(std::uint32_t processSession, std::uint32_t consoleSession) {
    SessionFeedLocation location;
    // A process in a user's session (console or remote) reads the feed of its own session. So does
    // a session-0 process while session 0 is the console's, as before Windows Vista.
    if (processSession != 0 || consoleSession == 0) {
        location.objectName = VCAM_FEED_NAME;
        return location;
    }
    // Session 0 itself holds no user's feed, and with no session at the console there is no user
    // whose feed to show.
    if (consoleSession == kNoConsoleSession) {
        return location;
    }
    location.objectName = L"Session\\" + std::to_wstring(consoleSession) + L"\\" VCAM_FEED_NAME;
    location.otherSession = true;
    location.session = consoleSession;
    return location;
}
