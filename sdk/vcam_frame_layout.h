/*
 * Deprecated: include sdk/vcam_feed_format.h. This is the name the feed's format header had in
 * earlier releases of the SDK; it stays so that an existing producer still compiles unchanged.
 * The old macro names are kept as aliases in sdk/vcam_feed_format.h itself.
 */
#ifndef VCAM_FRAME_LAYOUT_COMPAT_H
#define VCAM_FRAME_LAYOUT_COMPAT_H

#include "sdk/vcam_feed_format.h"

#endif
