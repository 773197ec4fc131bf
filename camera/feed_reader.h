// The camera's reader of the feed: the named shared memory "ParvolkCloudVirtualCamera" that a
// producer process creates and fills (layout in sdk/vcam_feed_format.h). The camera only opens the
// existing feed, read-only, and never writes to it. One reader serves a camera's frames (the
// composer's picture source, the frame clock's look at the producer's counter) and its settings at
// creation (camera/settings.h) alike, so both see the same producer. Windows only; one thread at
// a time.
//
// It is given how to find the feed (FeedOpener): by its plain name, as the camera in a capture
// application finds it; as the Media Foundation camera's own class finds it, which serves no user
// in particular (none from session 0); or as one user's Windows 11 camera finds that user's feed
// from session 0 (camera/feed_location.h). It opens the feed when looked at while closed, and lets
// go of a feed it holds as soon as the feed is to be found elsewhere (the user switched away, or
// is now present in another session), so that nobody else sees that user's producer.
//
// A running producer whose header does not describe frames that lie inside the feed (see
// camera/feed_header.h for exactly what is checked) counts as not ready: State gives
// kFeedStateUnusable (0) and ReadNewestFrame gives false, so the camera shows its placeholder.
#ifndef VCAM_CAMERA_FEED_READER_H
#define VCAM_CAMERA_FEED_READER_H

#include <cstdint>
#include <string>
#include <vector>

#include "base/unique_handle.h"
#include "camera/feed_header.h"
#include "camera/feed_location.h"
#include "camera/frame_clock.h"
#include "camera/frame_source.h"

// What the system says about sessions, as a user's feed is found from session 0; stand-ins in
// tests (Wine puts every process in session 1, the console's, and has no other session).
struct SessionFacts {
    std::uint32_t (*consoleSession)();  // the session at the console, or kNoConsoleSession
    std::uint32_t processSession;       // the session this process runs in
    // The sessions the system lists, each with whether sid (a pointer to a SID) is its user; false
    // when the system cannot list them.
    bool (*listSessions)(const void* sid, std::vector<SessionOfUser>& sessions);
    static SessionFacts OfSystem();  // camera/session_feed.h
};

// How a camera finds the producer's feed, and whom it trusts as the feed's owner besides SYSTEM
// and the administrators: a small value, asked where the feed is before every look.
class FeedOpener {
public:
    // By its plain name, in this process's session, its user trusted: the camera in a capture
    // application.
    static FeedOpener ByName() { return FeedOpener(); }
    // The Media Foundation camera's own class, which serves no user in particular: by its plain
    // name in a user's session, its user trusted; none in session 0, where the Frame Server would
    // make the source for any user's application (LocateOwnSessionFeed).
    static FeedOpener OfOwnSession(const SessionFacts& sessions = SessionFacts::OfSystem());
    // One user's camera (sid: a pointer to that user's SID, copied): the feed of a session where
    // that user is present (LocateUserFeed), and that user trusted as its owner, nobody else: not
    // even the account the camera runs as (Local Service, in the Frame Server). The sessions are
    // listed again when the console's session changes and otherwise at most once a second, not at
    // every look. An invalid SID finds no feed.
    static FeedOpener OfUser(const void* sid, const SessionFacts& sessions = SessionFacts::OfSystem());

    // Where the feed is now.
    FeedLocation Locate();
    // Whether a feed whose owner is sid (not SYSTEM, not the administrators) is trusted.
    bool TrustsOwner(void* sid) const;

private:
    enum class Kind : std::uint8_t { ByName, OwnSession, User };
    static constexpr std::size_t kMaxSidBytes = 68;  // SECURITY_MAX_SID_SIZE

    Kind kind_ = Kind::ByName;
    SessionFacts sessions_{};
    std::uint8_t user_[kMaxSidBytes] = {};  // Kind::User: the user's SID
    bool userValid_ = false;
    // Kind::User: the last listing of the sessions, and where it found the feed.
    bool listed_ = false;
    std::uint32_t listedConsole_ = 0;
    std::uint64_t listedAt_ = 0;  // GetTickCount64
    FeedLocation located_{FeedLocation::Place::Nowhere, 0};
};

class FeedReader final : public FrameSource, public PublishProbe {
public:
    explicit FeedReader(FeedOpener opener = FeedOpener::ByName()) : opener_(opener) {}

    // FrameSource. State opens the feed where the opener says, when closed or held elsewhere: none
    // when it does not exist (the normal case while no producer runs) or cannot be mapped, and none
    // for a feed the camera does not trust (see OpenFeedMapping in feed_reader.cpp). Then the
    // producer's state word, 0 without a feed; a look that sees the running state resolves the
    // slots for the producer the header announces then (width, height, frame interval, slot
    // offsets), and for another one as soon as the header announces another (a producer that took
    // the feed over: camera/feed_header.h). Settings: those of the producer the slots are resolved
    // for (all zero without one). ReadNewestFrame writes slot (write counter mod 3), read at that
    // producer's size and scaled by ScaleFrame with spec, and gives true once the frame written is
    // whole: a copy the producer overtook (it began to rewrite that slot during the copy) is made
    // once more from the slot newest then (FeedViewReader::CopyNewestFrame). False, writing
    // nothing, when the producer does not run, when the header announces another producer than
    // the slots are resolved for, when spec's source size is not the producer's, when the read is
    // the tenth in a row to find the write counter unchanged (the producer stopped publishing), or
    // when spec's target is no picture or one the destination does not hold (FrameBuffer::Holds:
    // every row of the frame within the destination's memory); false too when the second copy was
    // overtaken as well, and the destination then holds a torn frame, not to be shown.
    std::int32_t State() override;
    CameraSettings Settings() override;
    bool ReadNewestFrame(const ScaleSpec& spec, const FrameBuffer& destination) override;
    bool NextReadAtRisk() const override { return IsOpen() && reader_.NextReadAtRisk(); }
    // Releases the view and the mapping; the next State opens the feed again.
    void Close() override;

    // PublishProbe: the counter and interval through the feed that is open (none is opened for it).
    bool PublishState(std::uint32_t& counter, std::int64_t& frameInterval) const override;
    // The feed's publish signal, opened with the feed (sdk/vcam_feed_format.h): event
    // ((seen + 1) % 2), for waiting only; null when the feed is closed or either event is missing
    // or fails the checks the feed passes (its owner, who may set it, its label).
    void* PublishSignal(std::uint32_t seen) const override;

    bool IsOpen() const { return bool(view_); }
    // The open feed's reader state (slots, counters), for tests; only while open.
    const FeedViewReader& View() const { return reader_; }

private:
    void Open(const FeedLocation& location);

    FeedOpener opener_;
    FeedLocation openedAt_;       // where the open feed was found
    std::wstring name_;           // the object name at nameFor_, built once per location
    FeedLocation nameFor_{FeedLocation::Place::Nowhere, 0};
    // Declared in this order: the view is unmapped before the mapping handle closes.
    Base::UniqueHandle mapping_;
    Base::UniqueMapView view_;
    Base::UniqueHandle published_[2];  // the publish signal's events, both or none
    bool signalLooked_ = false;         // whether they were looked for since the feed was opened
    FeedViewReader reader_;  // slots resolved, slot addresses, last counter, repeat count
};

#endif
