// The memory one frame is written into: a sample's buffer as the front end locked it. Today a
// frame is written tightly packed from data on (FrameBytes of its format); the per-plane row
// strides of a buffer whose rows are wider than the picture are to come here, handed through the
// composer and the feed reader to the scaler. Pure logic.
#ifndef VCAM_CAMERA_FRAME_BUFFER_H
#define VCAM_CAMERA_FRAME_BUFFER_H

#include <cstddef>
#include <cstdint>

struct FrameBuffer {
    std::uint8_t* data = nullptr;  // none: there is no sample to write this frame into
    std::size_t capacity = 0;      // bytes that may be written from data on
};

#endif
