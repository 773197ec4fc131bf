#include "camera/feed_reader.h"

#include <windows.h>

#include <aclapi.h>
#include <psapi.h>

#include <algorithm>
#include <new>

#include "base/unique_handle.h"
#include "camera/feed_header.h"
#include "camera/feed_trust.h"
#include "sdk/vcam_feed_format.h"

namespace {

using Base::UniqueHandle;
using Base::UniqueMapView;

const uint8_t* Bytes(const UniqueMapView& view) { return static_cast<const uint8_t*>(view.Get()); }

// True when sid is the user this process runs as, or the owner it gives the objects it creates
// (TokenOwner: on Windows its user, or the administrators when it is elevated, both trusted anyway;
// Wine 8 names the user's primary group, so a block of this user's made with a descriptor of its
// own, as the producer library makes it, belongs to that group there).
bool IsProcessUser(PSID sid) {
    UniqueHandle token;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.Receive())) {
        return false;
    }
    alignas(void*) BYTE buffer[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
    DWORD bytes = 0;
    if (GetTokenInformation(token.Get(), TokenUser, buffer, sizeof buffer, &bytes) &&
        EqualSid(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, sid)) {
        return true;
    }
    return GetTokenInformation(token.Get(), TokenOwner, buffer, sizeof buffer, &bytes) &&
           EqualSid(reinterpret_cast<TOKEN_OWNER*>(buffer)->Owner, sid);
}

// True when the mapping belongs to this process's user, to SYSTEM or to the administrators. The
// owner of an object is who created it: Windows lets a process name as owner only its own user or
// a group it may own objects as (the administrators, when elevated), unless it may restore files.
// The camera runs inside elevated hosts and other users' hosts too, so a feed that another, less
// trusted user created first under the same name is not read. The owner comes from the mapping's
// security descriptor (GetSecurityInfo, READ_CONTROL). A descriptor without owner, which Windows
// never gives a named object (it gives each the creator's default owner) but Wine 8 gives every
// object created without one, counts as the creator's own.
bool OwnerIsTrusted(HANDLE mapping, const TrustedOwnerTest& alsoTrusted) {
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetSecurityInfo(mapping, SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                        &descriptor) != ERROR_SUCCESS) {
        return false;
    }
    const Base::UniqueLocalMemory freeDescriptor(descriptor);
    return owner == nullptr || IsWellKnownSid(owner, WinLocalSystemSid) ||
           IsWellKnownSid(owner, WinBuiltinAdministratorsSid) || IsProcessUser(owner) ||
           (alsoTrusted && alsoTrusted(owner));
}

// True when the view shows memory that only the paging file backs. A view of a file (a file on a
// network, removable or cloud drive can fail to page in, which raises an in-page error inside the
// scaler and ends the host) is refused, and so is an image section: VirtualQuery gives MEM_IMAGE
// for those, and GetMappedFileNameW names the file of any view of a file, while it fails for a view
// that no file backs.
bool IsPagefileBacked(const void* view) {
    MEMORY_BASIC_INFORMATION region = {};
    if (VirtualQuery(view, &region, sizeof region) != sizeof region || region.Type != MEM_MAPPED) {
        return false;
    }
    wchar_t name[MAX_PATH];
    return GetMappedFileNameW(GetCurrentProcess(), const_cast<void*>(view), name, MAX_PATH) == 0;
}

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
struct FeedReader {
    FeedReader(HANDLE mappingHandle, void* viewStart, std::size_t viewBytes)
        : mapping(mappingHandle),
          view(viewStart),
          reader(Bytes(view), std::min(viewBytes, ReadableBytes(viewStart))) {}

    UniqueHandle mapping;
    UniqueMapView view;
    FeedViewReader reader;  // slots resolved, slot addresses, last counter, repeat count
};

void FeedReaderCloser::operator()(FeedReader* feed) const noexcept { delete feed; }

UniqueFeedReader OpenFeed() { return OpenFeed(VCAM_FEED_NAME, {}); }

UniqueFeedReader OpenFeed(const wchar_t* objectName, const TrustedOwnerTest& alsoTrusted) {
    UniqueHandle mapping(OpenFileMappingW(FILE_MAP_READ | READ_CONTROL, FALSE, objectName));
    if (!mapping || !OwnerIsTrusted(mapping.Get(), alsoTrusted) || !FeedSecurityIsTrusted(mapping.Get())) {
        return nullptr;
    }
    // The header first; then only the span it describes, so that a mapping larger than its header
    // needs never takes a host's address space. A mapping smaller than that span cannot be mapped
    // for it: the header alone stays, and shows its producer as unusable.
    UniqueMapView view(MapViewOfFile(mapping.Get(), FILE_MAP_READ, 0, 0, VCAM_HEADER_BYTES));
    if (Bytes(view) == nullptr || !IsPagefileBacked(Bytes(view)) ||
        ReadableBytes(Bytes(view)) < VCAM_HEADER_BYTES) {
        return nullptr;
    }
    std::size_t viewBytes = VCAM_HEADER_BYTES;
    const std::size_t span = FeedSpanBytes(Bytes(view), VCAM_HEADER_BYTES);
    if (span > VCAM_HEADER_BYTES) {
        if (void* spanView = MapViewOfFile(mapping.Get(), FILE_MAP_READ, 0, 0, span)) {
            view.Reset(spanView);
            viewBytes = span;
        }
    }
    FeedReader* feed = new (std::nothrow) FeedReader(mapping.Get(), view.Get(), viewBytes);
    if (feed == nullptr) {
        return nullptr;
    }
    view.Release();
    mapping.Release();
    return UniqueFeedReader(feed);
}

int32_t FeedState(FeedReader* feed) { return feed != nullptr ? feed->reader.State() : 0; }

CameraSettings ReadFeedSettings(const FeedReader* feed) {
    return feed != nullptr ? feed->reader.Settings() : CameraSettings{0, 0, 0};
}

bool ReadPublishCounter(const FeedReader* feed, uint32_t& counter) {
    return feed != nullptr && feed->reader.PublishCounter(counter);
}

bool ReadNewestFrame(FeedReader* feed, const ScaleSpec& spec, uint8_t* destination) {
    // Scale parameters the scaler would write nothing for must not count as a frame written.
    if (feed == nullptr || destination == nullptr || ScaleTargetBytes(spec) == 0) {
        return false;
    }
    return feed->reader.CopyNewestFrame(spec.sourceWidth, spec.sourceHeight, [&](const uint8_t* source) {
        ScaleFrame(spec, destination, source);
    });
}

bool NextReadAtRisk(const FeedReader* feed) { return feed != nullptr && feed->reader.NextReadAtRisk(); }

void CloseFeed(UniqueFeedReader& feed) { feed.reset(); }
