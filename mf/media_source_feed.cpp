#include "mf/media_source_feed.h"

#include "camera/session_feed_source.h"

// The Frame Server runs the source as Local Service in session 0, where the producer's feed is not
// in the session's own namespace: the feed of the user at the console is opened there (in a
// capture application's own session, the session's feed, as the DirectShow camera opens it).
std::unique_ptr<FeedSource> MakeMediaSourceFeed() { return std::make_unique<SessionFeedSource>(); }
