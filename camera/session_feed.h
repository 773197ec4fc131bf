// What the system says about sessions, for the feed as one user's Windows 11 camera reaches it. The
// Frame Server runs that camera as Local Service in session 0, while the producer creates the feed
// in its user's session: the camera opens the feed of a session where its user is present
// (camera/feed_location.h) and trusts that user alone as its owner besides SYSTEM and the
// administrators (FeedOpener::OfUser, camera/feed_reader.h). Windows only.
#ifndef VCAM_CAMERA_SESSION_FEED_H
#define VCAM_CAMERA_SESSION_FEED_H

#include <cstdint>
#include <vector>

#include "camera/feed_location.h"

// The session at the console (WTSGetActiveConsoleSessionId), or kNoConsoleSession.
std::uint32_t ConsoleSession();

// The session this process runs in; 0 when the system cannot tell (then the feed of the console's
// session is looked for, as a service would).
std::uint32_t ThisProcessSession();

// True when sid (a pointer to a SID) is the user logged on to that session; false for a session
// without a user, or when the system cannot tell.
bool IsSessionUser(std::uint32_t session, void* sid);

// The sessions the system lists (WTSEnumerateSessionsW), each with whether it is active and whether
// sid is its user; false when the system cannot list them. The user of each active session, and of
// the console's, is looked up (IsSessionUser); the others are taken to be nobody's.
bool ListSessions(const void* sid, std::vector<SessionOfUser>& sessions);

#endif
