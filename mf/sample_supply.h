// Where the stream's samples come from: the allocator the pipeline handed over
// (IMFSampleAllocatorControl::SetDefaultAllocator), initialised for the stream's format, or else
// samples of the stream's own, one system-memory 2D buffer each. Windows only; one thread at a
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
    // supply making its own samples.
    void Prepare(IUnknown* allocator, IMFMediaType* type, const FrameFormat& format);
    // Lets go of the allocator.
    void Reset();

    // A sample holding one buffer of at least the frame's bytes. Fails when the allocator has no
    // free sample (the frame is dropped) or there is no memory.
    HRESULT Next(IMFSample** sample);

    bool UsesAllocator() const { return allocator_ != nullptr; }

private:
    Microsoft::WRL::ComPtr<IMFVideoSampleAllocator> allocator_;
    FrameFormat format_;
};

#endif
