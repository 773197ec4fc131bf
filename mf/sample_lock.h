// A sample's buffer locked for one frame to be written into, unlocked when the lock goes. A 2D
// buffer is locked through its 2D face, and the frame is written straight into it at the buffer's
// own pitch (a platform buffer's rows are often wider than the picture, to align them); a buffer
// without a 2D face, or one whose 2D face cannot say where its rows end, is locked as one block
// and the frame written packed (a 2D buffer locked so hands out a contiguous copy of itself and
// writes it back at the unlock: two copies of the frame more). Windows only.
#ifndef VCAM_MF_SAMPLE_LOCK_H
#define VCAM_MF_SAMPLE_LOCK_H

#include "mf/mf_platform.h"

#include <wrl/client.h>

#include "camera/frame_buffer.h"
#include "camera/frame_format.h"

class SampleLock {
public:
    SampleLock() = default;
    ~SampleLock() { Unlock(); }
    SampleLock(const SampleLock&) = delete;
    SampleLock& operator=(const SampleLock&) = delete;

    // Locks the sample's first buffer for a frame of the format; false when it cannot be locked.
    bool Lock(IMFSample* sample, const FrameFormat& format);
    // The memory to write the frame into, with its planes; none unless locked.
    const FrameBuffer& Buffer() const { return locked_; }
    // The locked buffer, to set the frame's length on once it is written.
    IMFMediaBuffer* Media() const { return buffer_.Get(); }
    void Unlock();

private:
    // Tries the 2D faces; true when locked through one of them.
    bool Lock2D(const FrameFormat& format);

    Microsoft::WRL::ComPtr<IMFMediaBuffer> buffer_;
    Microsoft::WRL::ComPtr<IMF2DBuffer> planes_;  // set when locked through the 2D face
    FrameBuffer locked_;
};

#endif
