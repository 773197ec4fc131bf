#include "camera/feed_reader.h"

#include <windows.h>

#include <aclapi.h>
#include <psapi.h>

#include <algorithm>
#include <functional>
#include <new>
#include <utility>

#include "camera/feed_trust.h"
#include "camera/session_feed.h"
#include "sdk/vcam_feed_format.h"

namespace {

using Base::UniqueHandle;
using Base::UniqueMapView;

// Whom a reader trusts as a feed's owner besides SYSTEM and the administrators.
using TrustedOwnerTest = std::function<bool(void* ownerSid)>;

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

// True when the mapping belongs to SYSTEM, to the administrators or to an owner the test trusts
// (this process's user, or one user's camera's user). The owner of an object is who created it:
// Windows lets a process name as owner only its own user or a group it may own objects as (the
// administrators, when elevated), unless it may restore files. The camera runs inside elevated
// hosts and other users' hosts too, so a feed that another, less trusted user created first under
// the same name is not read. The owner comes from the mapping's security descriptor
// (GetSecurityInfo, READ_CONTROL). A descriptor without owner, which Windows never gives a named
// object (it gives each the creator's default owner) but Wine 8 gives every object created without
// one, counts as the creator's own.
bool OwnerIsTrusted(HANDLE mapping, const TrustedOwnerTest& trusted) {
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetSecurityInfo(mapping, SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                        &descriptor) != ERROR_SUCCESS) {
        return false;
    }
    const Base::UniqueLocalMemory freeDescriptor(descriptor);
    return owner == nullptr || IsWellKnownSid(owner, WinLocalSystemSid) ||
           IsWellKnownSid(owner, WinBuiltinAdministratorsSid) || trusted(owner);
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

// The feed of that name, mapped: its header first, then only the span the header describes
// (FeedSpanBytes: at most the largest valid layout, whatever the mapping's size), or the header
// alone when the header describes no usable layout or the mapping is smaller than the span. Nothing
// when the feed does not exist or cannot be mapped, and nothing for a feed the camera does not
// trust: one whose owner is neither SYSTEM, nor the administrators, nor one that `trusted` accepts
// (that test runs only once a mapping of that name exists), one that a file backs (a view of it
// could fail to page in, inside the host), and one that others may write or that was made at a
// lower integrity level (camera/feed_trust_rules.h).
bool OpenFeedMapping(const wchar_t* objectName, const TrustedOwnerTest& trusted, UniqueHandle& mapping,
                     UniqueMapView& view, std::size_t& viewBytes) {
    mapping.Reset(OpenFileMappingW(FILE_MAP_READ | READ_CONTROL, FALSE, objectName));
    if (!mapping || !OwnerIsTrusted(mapping.Get(), trusted) || !FeedSecurityIsTrusted(mapping.Get()))
        return false;
    // A mapping smaller than the span its header describes cannot be mapped for it: the header
    // alone stays, and shows its producer as unusable.
    view.Reset(MapViewOfFile(mapping.Get(), FILE_MAP_READ, 0, 0, VCAM_HEADER_BYTES));
    if (Bytes(view) == nullptr || !IsPagefileBacked(Bytes(view)) || ReadableBytes(Bytes(view)) < VCAM_HEADER_BYTES)
        return false;
    viewBytes = VCAM_HEADER_BYTES;
    const std::size_t span = FeedSpanBytes(Bytes(view), VCAM_HEADER_BYTES);
    if (span > VCAM_HEADER_BYTES) {
        if (void* spanView = MapViewOfFile(mapping.Get(), FILE_MAP_READ, 0, 0, span)) {
            view.Reset(spanView);
            viewBytes = span;
        }
    }
    viewBytes = std::min(viewBytes, ReadableBytes(Bytes(view)));
    return true;
}

// The publish signal's events beside the feed of that name, opened only to wait on them and read
// their security, and kept only when both pass the feed's owner test and security checks
// (setting one counts as writing); else none, and the camera paces without the signal.
void OpenPublishSignal(const std::wstring& feedName, const TrustedOwnerTest& trusted, UniqueHandle (&events)[2]) {
    for (int i = 0; i < 2; ++i) {
        const std::wstring name = feedName + VCAM_FEED_PUBLISHED_SUFFIX + wchar_t(L'0' + i);
        events[i].Reset(OpenEventW(SYNCHRONIZE | READ_CONTROL, FALSE, name.c_str()));
        if (!events[i] || !OwnerIsTrusted(events[i].Get(), trusted) || !SignalSecurityIsTrusted(events[i].Get())) {
            events[0].Reset();
            events[1].Reset();
            return;
        }
    }
}

}  // namespace

// How often one user's camera lists the sessions again while the console's session stays: a
// user who connects remotely, or whose remote session ends, is followed within that time.
constexpr std::uint64_t kSessionsRelistMs = 1000;

FeedOpener FeedOpener::OfOwnSession(const SessionFacts& sessions) {
    FeedOpener opener;
    opener.kind_ = Kind::OwnSession;
    opener.sessions_ = sessions;
    return opener;
}

FeedOpener FeedOpener::OfUser(const void* sid, const SessionFacts& sessions) {
    FeedOpener opener;
    opener.kind_ = Kind::User;
    opener.sessions_ = sessions;
    PSID user = const_cast<void*>(sid);
    if (user != nullptr && IsValidSid(user) && GetLengthSid(user) <= sizeof opener.user_) {
        opener.userValid_ = CopySid(sizeof opener.user_, opener.user_, user) != FALSE;
    }
    return opener;
}

FeedLocation FeedOpener::Locate() {
    switch (kind_) {
        case Kind::ByName: return FeedLocation{FeedLocation::Place::OwnSession, 0};
        case Kind::OwnSession: return LocateOwnSessionFeed(sessions_.processSession);
        case Kind::User: break;
    }
    if (!userValid_) return FeedLocation{FeedLocation::Place::Nowhere, 0};
    const std::uint32_t console = sessions_.consoleSession();
    const std::uint64_t now = GetTickCount64();
    if (listed_ && console == listedConsole_ && now - listedAt_ < kSessionsRelistMs) return located_;
    located_ = FeedLocation{FeedLocation::Place::Nowhere, 0};
    try {
        std::vector<SessionOfUser> sessions;
        if (sessions_.listSessions(user_, sessions)) located_ = LocateUserFeed(console, sessions);
    } catch (const std::bad_alloc&) {
        // None this time; listed again at the next look.
        return located_;
    }
    listed_ = true;
    listedConsole_ = console;
    listedAt_ = now;
    return located_;
}

bool FeedOpener::TrustsOwner(void* sid) const {
    if (kind_ == Kind::User) return userValid_ && EqualSid(sid, const_cast<std::uint8_t*>(user_)) != FALSE;
    return IsProcessUser(sid);
}

void FeedReader::Open(const FeedLocation& location) {
    if (location.place == FeedLocation::Place::Nowhere) return;
    if (location != nameFor_) {
        // Built once per location, not at every look while no producer runs.
        try {
            name_ = FeedObjectName(location);
        } catch (const std::bad_alloc&) {
            return;
        }
        nameFor_ = location;
    }
    UniqueHandle mapping;
    UniqueMapView view;
    std::size_t viewBytes = 0;
    const TrustedOwnerTest trusted = [this](void* owner) { return opener_.TrustsOwner(owner); };
    if (!OpenFeedMapping(name_.c_str(), trusted, mapping, view, viewBytes)) return;
    mapping_ = std::move(mapping);
    view_ = std::move(view);
    reader_ = FeedViewReader(Bytes(view_), viewBytes);
    openedAt_ = location;
    signalLooked_ = false;
}

std::int32_t FeedReader::State() {
    const FeedLocation location = opener_.Locate();
    if (IsOpen() && location != openedAt_) Close();
    if (!IsOpen()) Open(location);
    if (!IsOpen()) return 0;
    const std::int32_t state = reader_.State();
    if (state == VCAM_STATE_RUNNING && !signalLooked_) {
        // The library makes the signal before it first writes the running state, so it is looked
        // for once the producer runs, not with the feed (which may be found before its signal).
        signalLooked_ = true;
        const TrustedOwnerTest trusted = [this](void* owner) { return opener_.TrustsOwner(owner); };
        try {
            OpenPublishSignal(name_, trusted, published_);
        } catch (const std::bad_alloc&) {
            // Without the signal: the feed is paced as one that has none.
        }
    }
    // A producer without it that ends: the next one to run may have it.
    if (state != VCAM_STATE_RUNNING && !published_[0]) signalLooked_ = false;
    return state;
}

CameraSettings FeedReader::Settings() { return IsOpen() ? reader_.ProducerSettings() : CameraSettings{0, 0, 0}; }

bool FeedReader::ReadNewestFrame(const ScaleSpec& spec, const FrameBuffer& destination) {
    return IsOpen() && reader_.ReadFrame(spec, destination);
}

void FeedReader::Close() {
    published_[0].Reset();
    published_[1].Reset();
    reader_ = FeedViewReader();
    view_.Reset();
    mapping_.Reset();
}

bool FeedReader::PublishState(std::uint32_t& counter, std::int64_t& frameInterval) const {
    if (!IsOpen() || !reader_.PublishCounter(counter)) return false;
    frameInterval = reader_.Settings().frameInterval;
    return true;
}

void* FeedReader::PublishSignal(std::uint32_t seen) const {
    return IsOpen() && published_[0] ? published_[(seen + 1u) % 2u].Get() : nullptr;
}
