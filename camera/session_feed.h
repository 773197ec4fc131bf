// The producer's feed as the Media Foundation camera reaches it. The Frame Server runs that camera
// as Local Service in session 0, while the producer creates the feed in its user's session: the
// camera opens the feed of the session at the console (camera/session_feed_name.h), and trusts that
// session's user as its owner besides those every camera trusts (camera/feed_reader.h). In a
// user's session, as in every test process, this opens the feed exactly as OpenFeed does.
// Windows only.
#ifndef VCAM_CAMERA_SESSION_FEED_H
#define VCAM_CAMERA_SESSION_FEED_H

#include <cstdint>

#include "camera/feed_reader.h"
#include "camera/session_feed_name.h"

// Opens the feed of the console's session from session 0, else the feed of this process's session;
// none when there is none, when no session is at the console, or for a feed not trusted.
UniqueFeedReader OpenSessionFeed();

// The session at the console (WTSGetActiveConsoleSessionId), or kNoConsoleSession.
std::uint32_t ConsoleSession();

// True when sid (a pointer to a SID) is the user logged on to that session; false for a session
// without a user, or when the system cannot tell.
bool IsSessionUser(std::uint32_t session, void* sid);

#endif
