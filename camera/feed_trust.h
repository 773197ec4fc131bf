// The camera's reading of a feed's security, for camera/feed_trust_rules.h. Windows only.
#ifndef VCAM_CAMERA_FEED_TRUST_H
#define VCAM_CAMERA_FEED_TRUST_H

#include <windows.h>

// True when the mapping's access list and label pass JudgeFeedSecurity for this process's
// integrity level; false when they do not, or cannot be read (the handle needs READ_CONTROL).
bool FeedSecurityIsTrusted(HANDLE mapping);

// The same for an event of the feed's publish signal (JudgeSignalSecurity).
bool SignalSecurityIsTrusted(HANDLE event);

#endif
