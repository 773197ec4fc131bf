// The camera's reader of the shared frame channel: the named block "ParvolkCloudVirtualCamera"
// that a producer process creates and fills (layout in sdk/vcam_frame_layout.h). The camera only
// opens the existing block, read-only, and never writes to it.
//
// Calling order for one reader: OpenFrameChannel; ChannelState before anything else; then
// ReadChannelSettings and ReadNewestFrame only after ChannelState has given VCAM_STATE_RUNNING;
// CloseFrameChannel last. One thread at a time per reader.
//
// A running producer whose header does not describe frames that lie inside the block (see
// camera/channel_header.h for exactly what is checked) counts as not ready: ChannelState gives
// kChannelStateUnusable (0) and ReadNewestFrame gives false, so the camera shows its placeholder.
#ifndef VCAM_CAMERA_FRAME_CHANNEL_H
#define VCAM_CAMERA_FRAME_CHANNEL_H

#include <cstdint>
#include <memory>

#include "camera/camera_settings.h"
#include "camera/frame_scaler.h"

// The reader record: the mapping, its view and the reader's bookkeeping.
struct FrameChannel;

struct FrameChannelCloser {
    void operator()(FrameChannel* channel) const noexcept;
};

// An open reader, or none (null).
using FrameChannelReader = std::unique_ptr<FrameChannel, FrameChannelCloser>;

// Opens the producer's block read-only and maps its header, then only the span that header
// describes (ChannelSpanBytes: at most the largest valid layout, whatever the mapping's size), or
// the header alone when the header describes no usable layout or the mapping is smaller than the
// span. None when the block does not exist (the normal case while no producer runs) or cannot be
// mapped, and none for a block the camera does not trust: one whose owner is neither this
// process's user, nor SYSTEM, nor the administrators, and one that a file backs (a view of it could
// fail to page in, inside the host).
FrameChannelReader OpenFrameChannel();

// The producer's state word: VCAM_STATE_RUNNING, VCAM_STATE_CLOSED, anything else not ready; 0 for
// none. The first call that sees the running state resolves the slots from the offsets present at
// that moment; a producer that moves its slots later is followed only by a reader opened afterwards.
int32_t ChannelState(FrameChannel* channel);

// The producer's width, height and frame interval as its header holds them now, unchecked (see
// IsUsableCameraSettings); all zero for none.
CameraSettings ReadChannelSettings(const FrameChannel* channel);

// The write counter while the producer runs (ChannelViewReader::PublishCounter); false for none. A
// look that changes nothing for the reads.
bool ReadPublishCounter(const FrameChannel* channel, uint32_t& counter);

// Writes the newest frame, slot (write counter mod 3), scaled by ScaleFrame with the given spec, into
// destination (at least the spec's target size) and gives true once the frame written is whole: a
// copy the producer overtook (it began to rewrite that slot during the copy) is made once more from
// the slot that is newest then (ChannelViewReader::CopyNewestFrame). Gives false, writing nothing,
// when the producer has closed the channel, when the read is the tenth in a row to find the write
// counter unchanged (the producer stopped publishing), when the header or the spec's source size
// no longer fits the block, or when the spec's target is no picture (ScaleTargetBytes gives 0).
// Gives false too when the second copy was overtaken as well; the destination then holds a torn
// frame, which the caller must not show.
bool ReadNewestFrame(FrameChannel* channel, const ScaleSpec& spec, uint8_t* destination);

// Releases the view, the mapping and the record and leaves none behind; none does nothing.
void CloseFrameChannel(FrameChannelReader& channel);

#endif
