#include "mf/sample_lock.h"

#include "mf/stream_formats.h"

bool SampleLock::Lock(IMFSample* sample, const FrameFormat& format) {
    Unlock();
    if (FAILED(sample->GetBufferByIndex(0, buffer_.GetAddressOf()))) return false;
    BYTE* data = nullptr;
    DWORD capacity = 0;
    LONG pitch = 0;
    if (SUCCEEDED(buffer_.As(&planes_)) && SUCCEEDED(planes_->Lock2D(&data, &pitch))) {
        // A pitch of the frame's own row width (positive: top row first) lays the planes out as the
        // packed frame does; GetContiguousLength is then what may be written.
        if (pitch == StreamStride(format) && SUCCEEDED(planes_->GetContiguousLength(&capacity))) {
            locked_ = FrameBuffer::Packed(format, data, capacity);
            return true;
        }
        planes_->Unlock2D();
    }
    planes_.Reset();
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
    locked_ = FrameBuffer{};
    planes_.Reset();
    buffer_.Reset();
}
