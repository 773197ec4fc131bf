#include "mf/media_source_feed.h"

#include "camera/feed_source.h"

std::unique_ptr<FrameSource> MakeMediaSourceFeed() { return std::make_unique<FeedSource>(); }
