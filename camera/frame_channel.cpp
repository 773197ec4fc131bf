#include "camera/frame_channel.h"

#include <windows.h>

#include <new>

#include "camera/channel_header.h"
#include "camera/unique_handle.h"
#include "sdk/vcam_frame_layout.h"

namespace {

// A mapped view of a file mapping, unmapped exactly once.
class MappedView {
public:
    explicit MappedView(const void* view) : view_(view) {}
    ~MappedView() {
        if (view_ != nullptr) {
            UnmapViewOfFile(view_);
        }
    }
    MappedView(const MappedView&) = delete;
    MappedView& operator=(const MappedView&) = delete;

    const uint8_t* Bytes() const { return static_cast<const uint8_t*>(view_); }

private:
    const void* view_;
};

// How many bytes from the view's start are readable: the size of the committed, readable region
// that begins there. The mapping's own size is rounded up to whole pages by the system; a mapping
// whose pages are only reserved gives 0.
std::size_t ReadableBytes(const void* view) {
    MEMORY_BASIC_INFORMATION region = {};
    if (VirtualQuery(view, &region, sizeof region) != sizeof region || region.BaseAddress != view ||
        region.State != MEM_COMMIT || (region.Protect & (PAGE_NOACCESS | PAGE_GUARD)) != 0) {
        return 0;
    }
    return region.RegionSize;
}

}  // namespace

// Members are destroyed in reverse order: the view is unmapped before the mapping handle closes.
struct FrameChannel {
    FrameChannel(HANDLE mappingHandle, const void* viewStart)
        : mapping(mappingHandle), view(viewStart), reader(view.Bytes(), ReadableBytes(viewStart)) {}

    UniqueHandle mapping;
    MappedView view;
    ChannelViewReader reader;  // slots resolved, slot addresses, last counter, repeat count
};

void FrameChannelCloser::operator()(FrameChannel* channel) const noexcept { delete channel; }

FrameChannelReader OpenFrameChannel() {
    UniqueHandle mapping(OpenFileMappingW(FILE_MAP_READ, FALSE, VCAM_FRAME_BLOCK_NAME));
    if (!mapping) {
        return nullptr;
    }
    const void* view = MapViewOfFile(mapping.Get(), FILE_MAP_READ, 0, 0, 0);
    if (view == nullptr) {
        return nullptr;
    }
    FrameChannel* channel = new (std::nothrow) FrameChannel(mapping.Get(), view);
    if (channel == nullptr) {
        UnmapViewOfFile(view);
        return nullptr;
    }
    mapping.Release();
    return FrameChannelReader(channel);
}

int32_t ChannelState(FrameChannel* channel) { return channel != nullptr ? channel->reader.State() : 0; }

CameraSettings ReadChannelSettings(const FrameChannel* channel) {
    return channel != nullptr ? channel->reader.Settings() : CameraSettings{0, 0, 0};
}

bool ReadNewestFrame(FrameChannel* channel, const ScaleSpec& spec, uint8_t* destination) {
    // Scale parameters the scaler would write nothing for must not count as a frame written.
    if (channel == nullptr || destination == nullptr || ScaleTargetBytes(spec) == 0) {
        return false;
    }
    return channel->reader.CopyNewestFrame(spec.sourceWidth, spec.sourceHeight, [&](const uint8_t* source) {
        ScaleFrame(spec, destination, source);
    });
}

void CloseFrameChannel(FrameChannelReader& channel) { channel.reset(); }
