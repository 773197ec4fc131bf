#include "camera/frame_buffer.h"

#include <cstdint>
#include <cstring>

namespace {

// The extent in memory of a plane's rows: [first, last) as offsets from the buffer's memory.
// False when a row starts before the memory, the rows overlap, or the arithmetic would overflow.
bool PlaneExtent(const std::uint8_t* memory, const ScaleTargetPlane& plane, std::size_t rowBytes, std::int32_t rows,
                 std::uint64_t& first, std::uint64_t& last) {
    const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(memory);
    const std::uintptr_t top = reinterpret_cast<std::uintptr_t>(plane.data);
    if (plane.data == nullptr || top < start) return false;
    const std::uint64_t topOffset = top - start;
    const std::uint64_t distance = plane.stride < 0 ? std::uint64_t(-(plane.stride + 1)) + 1 : std::uint64_t(plane.stride);
    if (distance < rowBytes) return false;
    const std::uint64_t span = std::uint64_t(rows - 1);
    if (span != 0 && distance > (UINT64_MAX / 2) / span) return false;
    const std::uint64_t reach = distance * span;  // from the top row to the farthest one
    if (plane.stride >= 0) {
        first = topOffset;
        last = topOffset + reach + rowBytes;
    } else {
        if (reach > topOffset) return false;  // the bottom row would start before the memory
        first = topOffset - reach;
        last = topOffset + rowBytes;
    }
    return last >= first;  // no wrap-around
}

}  // namespace

FrameBuffer FrameBuffer::Packed(const FrameFormat& format, std::uint8_t* memory, std::size_t capacity) {
    return Packed(ScaleModeOf(format.layout), ScaleSize{format.width, format.height}, memory, capacity);
}

FrameBuffer FrameBuffer::Packed(ScaleMode mode, ScaleSize size, std::uint8_t* memory, std::size_t capacity) {
    FrameBuffer buffer{memory, capacity, ScaleTarget::Packed(mode, size.width, size.height, memory)};
    buffer.packed = true;
    return buffer;
}

FrameBuffer FrameBuffer::Surface(const FrameFormat& format, std::uint8_t* memory, std::size_t capacity,
                                 std::ptrdiff_t pitch) {
    return FrameBuffer{memory, capacity, ScaleTarget::Surface(ScaleModeOf(format.layout), format.height, memory, pitch)};
}

bool FrameBuffer::Holds(ScaleMode mode, std::int32_t width, std::int32_t height) const {
    const std::size_t frameBytes = ScaleTargetBytes(mode, width, height);
    if (memory == nullptr || frameBytes == 0) return false;
    // A packed frame is all of its bytes, a bitmap's last row padding included.
    if (packed && frameBytes > capacity) return false;
    for (int p = 0; p < ScalePlaneCount(mode); ++p) {
        const std::size_t rowBytes = ScalePlaneRowBytes(mode, p, width);
        const std::int32_t rows = ScalePlaneRows(mode, p, height);
        if (rowBytes == 0 || rows <= 0) continue;
        std::uint64_t first = 0, last = 0;
        if (!PlaneExtent(memory, planes.planes[p], rowBytes, rows, first, last) || last > capacity) return false;
    }
    return true;
}

bool FrameBuffer::Holds(const FrameFormat& format) const {
    return IsDrawable(format.layout) && Holds(ScaleModeOf(format.layout), format.width, format.height);
}

void FrameBuffer::ZeroRowPadding(const FrameFormat& format) const {
    const ScaleMode mode = ScaleModeOf(format.layout);
    if (!packed || !IsDrawable(format.layout) || (mode != ScaleMode::Rgb24 && mode != ScaleMode::Rgb32)) return;
    if (!Holds(format)) return;  // packed: the whole frame lies within the memory
    const std::size_t frameBytes = ScaleTargetBytes(mode, format.width, format.height);
    const std::size_t pixels = ScalePlaneRowBytes(mode, 0, format.width);
    const std::size_t row = frameBytes / std::size_t(format.height);
    if (row == pixels) return;
    const ScaleTargetPlane& plane = planes.planes[0];
    for (std::int32_t i = 0; i < format.height; ++i)
        std::memset(plane.data + std::ptrdiff_t(i) * plane.stride + pixels, 0, row - pixels);
}
