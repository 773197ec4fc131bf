// Where the media source's frames come from: the one place that chooses its picture source.
// Windows only.
#ifndef VCAM_MF_MEDIA_SOURCE_FEED_H
#define VCAM_MF_MEDIA_SOURCE_FEED_H

#include <memory>

#include "camera/feed_source.h"

// The producer's feed as the media source reads it: the console user's feed from session 0.
// Throws std::bad_alloc.
std::unique_ptr<FeedSource> MakeMediaSourceFeed();

#endif
