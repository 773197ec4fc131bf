// Where a process finds the producer's feed. A producer creates it in the namespace of the session
// it runs in (the plain name is session-local). A process of that session opens it by the plain
// name. A service in session 0 (the Frame Server, which hosts the Media Foundation camera) has
// another namespace of its own, and reaches a user's feed through the "Session\<N>\" prefix; it
// shows a user's feed only in that user's own camera (camera/user_class_id.h), and only from a
// session where that user is logged on and present. Pure logic: the caller asks the system for the
// sessions.
#ifndef VCAM_CAMERA_FEED_LOCATION_H
#define VCAM_CAMERA_FEED_LOCATION_H

#include <cstdint>
#include <string>
#include <vector>

// What the system says while no session is attached to the console (a session switch is under way).
inline constexpr std::uint32_t kNoConsoleSession = 0xFFFFFFFFu;

struct FeedLocation {
    enum class Place : std::uint8_t {
        Nowhere,       // nothing to open: the placeholder
        OwnSession,    // the plain name, in the reading process's own session
        OtherSession,  // the feed of `session`, reached from another one by its prefix
    };
    Place place = Place::OwnSession;
    std::uint32_t session = 0;  // for OtherSession
};

inline bool operator==(const FeedLocation& a, const FeedLocation& b) {
    return a.place == b.place && (a.place != FeedLocation::Place::OtherSession || a.session == b.session);
}
inline bool operator!=(const FeedLocation& a, const FeedLocation& b) { return !(a == b); }

// Where the media source of the camera's own class finds the feed, which serves no user in
// particular: in a user's session (an application that made the source itself), that session's
// feed, as the DirectShow camera finds it; in session 0, where the Frame Server makes the source
// for any application of any user and says nothing of the user, none.
FeedLocation LocateOwnSessionFeed(std::uint32_t processSession);

// One session as the system lists it, for the camera of one user.
struct SessionOfUser {
    std::uint32_t id = 0;
    bool active = false;  // a user is logged on and attached to it (WTSActive): at the console or remote
    bool isUser = false;  // the camera's user is the one logged on to it
};

// Where the camera of one user finds that user's feed: the feed of the session at the console
// (consoleSession, or kNoConsoleSession) when that user is logged on to it; else that of the
// lowest-numbered other active session of theirs (a Remote Desktop session, while the console
// shows another user or none); else none. A session of theirs that is disconnected (switched away
// from, or a remote one left) is never shown.
FeedLocation LocateUserFeed(std::uint32_t consoleSession, const std::vector<SessionOfUser>& sessions);

// The object name to open at the location; empty for Nowhere. Throws std::bad_alloc.
std::wstring FeedObjectName(const FeedLocation& location);

#endif
