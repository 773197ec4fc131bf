// Where a process finds the producer's feed. A producer creates it in the namespace of the session
// it runs in (the plain name is session-local). A process of that session opens it by the plain
// name. A service in session 0 (the Frame Server, which hosts the Media Foundation camera) has
// another namespace of its own, and reaches the feed of the user at the console through the
// "Session\<N>\" prefix. Pure logic: the caller asks the system for the two session numbers.
#ifndef VCAM_CAMERA_SESSION_FEED_NAME_H
#define VCAM_CAMERA_SESSION_FEED_NAME_H

#include <cstdint>
#include <string>

// What the system says while no session is attached to the console (a session switch is under way).
inline constexpr std::uint32_t kNoConsoleSession = 0xFFFFFFFFu;

struct SessionFeedLocation {
    // The object name to open; empty when there is nothing to open.
    std::wstring objectName;
    // True when the feed lives in another session's namespace, `session`: its user, who created
    // the feed there, is then trusted as the feed's owner besides those trusted anyway.
    bool otherSession = false;
    std::uint32_t session = 0;
};

// processSession: the session the reading process runs in; consoleSession: the session attached
// to the console (the active user's), or kNoConsoleSession.
SessionFeedLocation LocateSessionFeed(std::uint32_t processSession, std::uint32_t consoleSession);

#endif
