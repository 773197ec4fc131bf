// Where a process finds the producer's feed. A producer creates it in the namespace of the session
// it runs in (the plain name is session-local). A process of that session opens it by the plain
// name. A service in session 0 (the Frame Server, which hosts the Media Foundation camera) has
// another namespace of its own, and reaches the feed of the user at the console through the
// "Session\<N>\" prefix. Pure logic: the caller asks the system for the two session numbers.
#ifndef VCAM_CAMERA_FEED_LOCATION_H
#define VCAM_CAMERA_FEED_LOCATION_H

#include <cstdint>
#include <string>

// What the system says while no session is attached to the console (a session switch is under way).
inline constexpr std::uint32_t kNoConsoleSession = 0xFFFFFFFFu;

struct FeedLocation {
    enum class Place : std::uint8_t {
        Nowhere,       // nothing to open (a service while no user is at the console)
        OwnSession,    // the plain name, in the reading process's own session
        OtherSession,  // the feed of `session`, whose user, who created the feed there, is then
                       // trusted as its owner besides those trusted anyway
    };
    Place place = Place::OwnSession;
    std::uint32_t session = 0;  // for OtherSession
};

inline bool operator==(const FeedLocation& a, const FeedLocation& b) {
    return a.place == b.place && (a.place != FeedLocation::Place::OtherSession || a.session == b.session);
}
inline bool operator!=(const FeedLocation& a, const FeedLocation& b) { return !(a == b); }

// processSession: the session the reading process runs in; consoleSession: the session attached
// to the console (the active user's), or kNoConsoleSession.
FeedLocation LocateSessionFeed(std::uint32_t processSession, std::uint32_t consoleSession);

// The object name to open at the location; empty for Nowhere. Throws std::bad_alloc.
std::wstring FeedObjectName(const FeedLocation& location);

#endif
