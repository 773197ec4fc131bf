// Where the stream's samples come from: the allocator the pipeline handed over
// (IMFSampleAllocatorControl::SetDefaultAllocator), initialised for the stream's format, or else an
// allocator of the stream's own (the platform's, of system-memory 2D buffers), so that a frame costs
// no allocation either way: the samples the pipeline gives back are used again. Where the platform
// gives no allocator, a sample of one buffer is made for each frame. Windows only; one thread at a
// time.
#ifndef VCAM_MF_SAMPLE_SUPPLY_H
#define VCAM_MF_SAMPLE_SUPPLY_H

#include "mf/mf_platform.h"

#include <wrl/client.h>

#include "mf/stream_formats.h"

class SampleSupply {
public:
    // For frames of this format from now on. allocator (may be null): the pipeline's; one that
    // is not a video sample allocator, or that cannot be initialised for the type, leaves the
    // supply with an allocator of its own.
    void Prepare(IUnknown* allocator, IMFMediaType* type, const FrameFormat& format);
    // Lets go of the allocator.
    void Reset();

    // A sample holding one buffer of at least the frame's bytes. Fails when the allocator has no
    // free sample (the frame is dropped) or there is no memory.
    HRESULT Next(IMFSample** sample);

private:
    Microsoft::WRL::ComPtr<IMFVideoSampleAllocator> allocator_;  // the pipeline's or our own; none: made
    FrameFormat format_;
};

#endif
