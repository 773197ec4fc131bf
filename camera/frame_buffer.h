// The memory one frame is written into: a sample's buffer as the front end locked it, and where
// each plane's rows lie in it. A front end describes its buffer the way its platform lays out a
// picture: packed (the planes one after the other, FrameBytes of the format), a surface of a wider
// pitch (a renderer's DirectShow surface, a Media Foundation 2D buffer), or planes of its own; the
// core writes only the planes' rows, and only a frame whose every row lies within the memory.
// Pure logic.
#ifndef VCAM_CAMERA_FRAME_BUFFER_H
#define VCAM_CAMERA_FRAME_BUFFER_H

#include <cstddef>
#include <cstdint>

#include "camera/frame_format.h"
#include "kernels/frame_scaler.h"

struct FrameBuffer {
    std::uint8_t* memory = nullptr;  // none: there is no sample to write this frame into
    std::size_t capacity = 0;        // bytes from memory on that belong to the sample
    ScaleTarget planes;              // each plane's top row and the signed distance to the next
    bool packed = false;             // the planes of Packed: the frame is all of its FrameBytes

    // No buffer; or one whose planes are given (a memory and a size alone describe no rows).
    FrameBuffer() = default;
    FrameBuffer(std::uint8_t* memory, std::size_t capacity, const ScaleTarget& planes)
        : memory(memory), capacity(capacity), planes(planes) {}

    // The packed frame of the format at memory (ScaleTarget::Packed).
    static FrameBuffer Packed(const FrameFormat& format, std::uint8_t* memory, std::size_t capacity);
    static FrameBuffer Packed(ScaleMode mode, ScaleSize size, std::uint8_t* memory, std::size_t capacity);
    // A surface of `pitch` bytes per luma (or packed) row from memory on, laid out as DirectShow
    // samples and Media Foundation 2D buffers lay out a picture of that pitch (ScaleTarget::Surface:
    // RGB bottom row first).
    static FrameBuffer Surface(const FrameFormat& format, std::uint8_t* memory, std::size_t capacity,
                               std::ptrdiff_t pitch);

    // Whether a frame of this layout and size fits: a picture the scaler can write (not an empty
    // buffer, a layout of none, a size of zero), every row of every plane within [memory, memory +
    // capacity), and each plane's rows at least a row apart; in a packed buffer all of the frame's
    // bytes (ScaleTargetBytes), a bitmap's row padding included. (The planes of Packed and Surface never
    // overlap each other; planes of a front end's own must not either.)
    bool Holds(ScaleMode mode, std::int32_t width, std::int32_t height) const;
    bool Holds(const FrameFormat& format) const;

    // Once a frame of the format is written: in a packed buffer an RGB frame's rows end in zero
    // bytes up to a multiple of 4, as a BI_RGB bitmap's do, so that all of the frame's FrameBytes
    // are the picture the packed ScaleFrame writes, and no sample shows what its buffer held
    // before there. The padding of a surface's rows is its owner's, and stays as it was; nothing
    // is written for a format the buffer does not hold.
    void ZeroRowPadding(const FrameFormat& format) const;
};

#endif
