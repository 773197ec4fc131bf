#include "mf/sample_lock.h"

namespace {

// A frame of the format in a 2D buffer locked at scanline0 (the top row) with this pitch, the
// buffer's bytes being [start, start + length): the planar and packed YUV layouts follow their
// first plane at the pitch, as the platform lays them out (their pitch is never negative); an RGB
// bitmap is its rows from the top one on, pitch apart (negative where the bottom row comes first).
FrameBuffer PlanesAt(const FrameFormat& format, BYTE* scanline0, LONG pitch, BYTE* start, DWORD length) {
    ScaleTarget planes;
    if (format.layout == FrameLayout::Rgb24 || format.layout == FrameLayout::Rgb32) {
        planes.planes[0] = {scanline0, pitch};
    } else if (pitch > 0) {
        planes = ScaleTarget::Surface(ScaleModeOf(format.layout), format.height, scanline0, pitch);
    }
    return FrameBuffer(start, length, planes);
}

}  // namespace

bool SampleLock::Lock2D(const FrameFormat& format) {
    BYTE* scanline0 = nullptr;
    LONG pitch = 0;
    // IMF2DBuffer2 says where the buffer's memory is; a buffer with only the first 2D face is
    // taken to hold its rows from the top one on, as many bytes as it says it has.
    Microsoft::WRL::ComPtr<IMF2DBuffer2> sized;
    if (SUCCEEDED(buffer_.As(&sized))) {
        BYTE* start = nullptr;
        DWORD length = 0;
        if (FAILED(sized->Lock2DSize(MF2DBuffer_LockFlags_Write, &scanline0, &pitch, &start, &length))) return false;
        planes_ = sized;
        locked_ = PlanesAt(format, scanline0, pitch, start, length);
    } else {
        Microsoft::WRL::ComPtr<IMF2DBuffer> plain;
        DWORD length = 0;
        if (FAILED(buffer_.As(&plain)) || FAILED(buffer_->GetMaxLength(&length)) || FAILED(plain->Lock2D(&scanline0, &pitch)))
            return false;
        planes_ = plain;
        locked_ = pitch > 0 ? PlanesAt(format, scanline0, pitch, scanline0, length) : FrameBuffer();
    }
    if (locked_.Holds(format)) return true;
    // Rows this frame cannot be written at (a layout or pitch of another frame, memory too short
    // for the rows): the buffer is locked as one block instead.
    planes_->Unlock2D();
    planes_.Reset();
    locked_ = FrameBuffer();
    return false;
}

bool SampleLock::Lock(IMFSample* sample, const FrameFormat& format) {
    Unlock();
    if (FAILED(sample->GetBufferByIndex(0, buffer_.GetAddressOf()))) return false;
    if (Lock2D(format)) return true;
    BYTE* data = nullptr;
    DWORD capacity = 0;
    if (FAILED(buffer_->Lock(&data, &capacity, nullptr))) {
        buffer_.Reset();
        return false;
    }
    locked_ = FrameBuffer::Packed(format, data, capacity);
    return true;
}

void SampleLock::Unlock() {
    if (locked_.memory != nullptr) {
        if (planes_) {
            planes_->Unlock2D();
        } else {
            buffer_->Unlock();
        }
    }
    locked_ = FrameBuffer();
    planes_.Reset();
    buffer_.Reset();
}
