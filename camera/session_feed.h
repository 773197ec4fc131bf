// What the system says about sessions, for the feed as the Media Foundation camera reaches it. The
// Frame Server runs that camera as Local Service in session 0, while the producer creates the feed
// in its user's session: the camera opens the feed of the session at the console
// (camera/feed_location.h) and trusts that session's user as its owner besides those every camera
// trusts (FeedOpener::OfConsoleUser, camera/feed_reader.h). Windows only.
#ifndef VCAM_CAMERA_SESSION_FEED_H
#define VCAM_CAMERA_SESSION_FEED_H

#include <cstdint>

// The session at the console (WTSGetActiveConsoleSessionId), or kNoConsoleSession.
std::uint32_t ConsoleSession();

// The session this process runs in; 0 when the system cannot tell (then the feed of the console's
// session is looked for, as a service would).
std::uint32_t ThisProcessSession();

// True when sid (a pointer to a SID) is the user logged on to that session; false for a session
// without a user, or when the system cannot tell.
bool IsSessionUser(std::uint32_t session, void* sid);

#endif
