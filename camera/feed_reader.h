// The camera's reader of the feed: the named shared memory "ParvolkCloudVirtualCamera" that a
// producer process creates and fills (layout in sdk/vcam_feed_format.h). The camera only opens the
// existing feed, read-only, and never writes to it. One reader serves a camera's frames (the
// composer's picture source, the frame clock's look at the producer's counter) and its settings at
// creation (camera/settings.h) alike, so both see the same producer. Windows only; one thread at
// a time.
//
// It is given how to find the feed (FeedOpener): by its plain name, as the camera in a capture
// application finds it, or as the Frame Server's camera finds its user's feed from session 0
// (camera/feed_location.h). It opens the feed when looked at while closed, and lets go of a feed
// it holds as soon as the feed is to be found elsewhere (another user took the console), so that
// the new user never sees the previous user's producer.
//
// A running producer whose header does not describe frames that lie inside the feed (see
// camera/feed_header.h for exactly what is checked) counts as not ready: State gives
// kFeedStateUnusable (0) and ReadNewestFrame gives false, so the camera shows its placeholder.
#ifndef VCAM_CAMERA_FEED_READER_H
#define VCAM_CAMERA_FEED_READER_H

#include <cstdint>
#include <string>

#include "base/unique_handle.h"
#include "camera/feed_header.h"
#include "camera/feed_location.h"
#include "camera/frame_clock.h"
#include "camera/frame_source.h"

// What the system says about sessions, as a feed of another session is found and trusted; stand-ins
// in tests (every process under Wine is in the console's session, and its user owns every feed).
struct SessionFacts {
    std::uint32_t (*consoleSession)();  // the session at the console, or kNoConsoleSession
    std::uint32_t processSession;       // the session this process runs in
    bool (*isSessionUser)(std::uint32_t session, void* sid);  // sid is the user of that session
    static SessionFacts OfSystem();     // camera/session_feed.h
};

// How a camera finds the producer's feed: a small value, asked where the feed is before every look.
class FeedOpener {
public:
    // By its plain name, in this process's session: the camera in a capture application.
    static FeedOpener ByName() { return FeedOpener(); }
    // The feed of the user at the console, reached from session 0 as the Frame Server's camera
    // runs, and that user trusted as its owner; in a user's session the same as ByName.
    static FeedOpener OfConsoleUser(const SessionFacts& sessions = SessionFacts::OfSystem());

    // Where the feed is now.
    FeedLocation Locate() const;
    // Whether sid, the owner of a feed found at location, is that location's user.
    bool IsLocationUser(const FeedLocation& location, void* sid) const;

private:
    bool followsConsole_ = false;
    SessionFacts sessions_{};
};

class FeedReader final : public FrameSource, public PublishProbe {
public:
    explicit FeedReader(FeedOpener opener = FeedOpener::ByName()) : opener_(opener) {}

    // FrameSource. State opens the feed where the opener says, when closed or held elsewhere: none
    // when it does not exist (the normal case while no producer runs) or cannot be mapped, and none
    // for a feed the camera does not trust (see OpenFeedMapping in feed_reader.cpp). Then the
    // producer's state word, 0 without a feed; the first look that sees the running state resolves
    // the slots from the offsets present at that moment, and a producer that moves its slots later
    // is followed only by a reader opened afterwards. Settings: the header's width, height and
    // frame interval now, unchecked (all zero without a feed). ReadNewestFrame writes slot (write
    // counter mod 3), scaled by ScaleFrame with spec at the destination's planes, and gives true
    // once the frame written is whole: a copy the producer overtook (it began to rewrite that slot
    // during the copy) is made once more from the slot newest then
    // (FeedViewReader::CopyNewestFrame). False, writing nothing, when the producer has closed the
    // feed, when the read is the tenth in a row to find the write counter unchanged (the producer
    // stopped publishing), when the header or spec's source size no longer fits the feed, or when
    // spec's target is no picture or one the destination does not hold (FrameBuffer::Holds); false
    // too when the second copy was overtaken as well, and the destination then holds a torn frame,
    // not to be shown.
    std::int32_t State() override;
    CameraSettings Settings() override;
    bool ReadNewestFrame(const ScaleSpec& spec, const FrameBuffer& destination) override;
    bool NextReadAtRisk() const override { return IsOpen() && reader_.NextReadAtRisk(); }
    // Releases the view and the mapping; the next State opens the feed again.
    void Close() override;

    // PublishProbe: the counter and interval through the feed that is open (none is opened for it).
    bool PublishState(std::uint32_t& counter, std::int64_t& frameInterval) const override;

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
    FeedViewReader reader_;  // slots resolved, slot addresses, last counter, repeat count
};

#endif
