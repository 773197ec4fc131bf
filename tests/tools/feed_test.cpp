// The vcam_feed library against a real named file mapping, read back the way the camera reads
// it: header, states, publishing order, taking over a feed that a reader still holds, and one
// owner at a time among producers in several processes.
#include "sdk/vcam_feed.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/unique_handle.h"
#include "sdk/trust/feed_security.h"
#include "tests/support/child_process.h"
#include "tests/tools/feed_contender.h"
#include "tests/tools/object_security.h"
#include "tests/tools/read_only_feed.h"

namespace {

using VcamTest::LabelOf;
using VcamTest::ObjectLabel;
using VcamTest::ProcessIntegrity;

struct FeedDeleter {
    void operator()(VcamFeed* feed) const { vcam_feed_close(feed); }
};
using Base::UniqueHandle;
using Feed = std::unique_ptr<VcamFeed, FeedDeleter>;

Feed Create(std::int32_t w, std::int32_t h, std::int64_t interval) {
    VcamFeed* feed = nullptr;
    EXPECT_EQ(vcam_feed_create(w, h, interval, &feed), VCAM_FEED_OK);
    return Feed(feed);
}

std::vector<std::uint8_t> Filled(std::size_t bytes, std::uint8_t seed) {
    std::vector<std::uint8_t> frame(bytes);
    for (std::size_t i = 0; i < bytes; ++i) frame[i] = static_cast<std::uint8_t>(seed + i * 7);
    return frame;
}

TEST(Feed, CreatesTheFeedWithItsHeaderNotReadyYet) {
    Feed feed = Create(320, 240, 400000);
    ASSERT_TRUE(feed);
    ReadOnlyFeed reader;
    ASSERT_TRUE(reader.Open());
    VcamFeedLayout layout{};
    vcam_feed_compute_layout(320, 240, &layout);
    EXPECT_GE(reader.size(), layout.feed_bytes);
    EXPECT_EQ(reader.State(), VCAM_FEED_STATE_NOT_READY);
    EXPECT_EQ(reader.Counter(), 0u);
    EXPECT_EQ(reader.Width(), 320);
    EXPECT_EQ(reader.Height(), 240);
    EXPECT_EQ(reader.Interval(), 400000);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(reader.SlotOffset(i), layout.slot_offsets[i]) << i;
    for (const unsigned reserved : {0u, 24u, 36u}) EXPECT_EQ(reader.Plain32(reserved), 0u) << reserved;
    EXPECT_EQ(vcam_feed_frame_bytes(feed.get()), 320u * 240u * 3u / 2u);
}

TEST(Feed, PublishesIntoTheNextSlotAndOnlyThenMovesTheCounter) {
    Feed feed = Create(64, 32, 333333);
    ReadOnlyFeed reader;
    ASSERT_TRUE(reader.Open());
    const std::size_t bytes = vcam_feed_frame_bytes(feed.get());
    for (std::uint32_t n = 1; n <= 7; ++n) {
        std::uint8_t* buffer = vcam_feed_frame_buffer(feed.get());
        const std::vector<std::uint8_t> frame = Filled(bytes, static_cast<std::uint8_t>(n));
        std::copy(frame.begin(), frame.end(), buffer);
        // The buffer is the slot the next counter names, not the one the camera may be reading.
        EXPECT_EQ(reader.Frame(static_cast<int>(n % 3)), frame);
        if (n > 1) {
            EXPECT_EQ(reader.Frame(static_cast<int>((n - 1) % 3)), Filled(bytes, static_cast<std::uint8_t>(n - 1)));
        }
        EXPECT_EQ(reader.Counter(), n - 1) << "the counter moved before the frame was published";
        ASSERT_EQ(vcam_feed_publish_buffer(feed.get()), VCAM_FEED_OK);
        EXPECT_EQ(reader.Counter(), n);
        EXPECT_EQ(reader.State(), VCAM_STATE_RUNNING);
        EXPECT_EQ(reader.Frame(static_cast<int>(n % 3)), frame);
        EXPECT_EQ(reader.SlotCounter(static_cast<int>(n % 3)), n);
        EXPECT_EQ(vcam_feed_write_counter(feed.get()), n);
    }
}

TEST(Feed, PublishCopiesWholeFramesOnly) {
    Feed feed = Create(64, 32, 333333);
    ReadOnlyFeed reader;
    ASSERT_TRUE(reader.Open());
    const std::vector<std::uint8_t> frame = Filled(vcam_feed_frame_bytes(feed.get()), 3);
    EXPECT_EQ(vcam_feed_publish(feed.get(), frame.data(), frame.size() - 1), VCAM_FEED_ERROR_FRAME_BYTES);
    EXPECT_EQ(vcam_feed_publish(feed.get(), nullptr, frame.size()), VCAM_FEED_ERROR_ARGUMENT);
    EXPECT_EQ(reader.Counter(), 0u);
    EXPECT_EQ(reader.State(), VCAM_FEED_STATE_NOT_READY);
    ASSERT_EQ(vcam_feed_publish(feed.get(), frame.data(), frame.size()), VCAM_FEED_OK);
    EXPECT_EQ(reader.Frame(1), frame);
}

TEST(Feed, AChosenStateStaysThroughPublishingAndCloseMarksTheFeedClosed) {
    ReadOnlyFeed reader;
    {
        Feed feed = Create(64, 32, 333333);
        ASSERT_TRUE(reader.Open());
        ASSERT_EQ(vcam_feed_set_state(feed.get(), 5), VCAM_FEED_OK);
        const std::vector<std::uint8_t> frame = Filled(vcam_feed_frame_bytes(feed.get()), 1);
        vcam_feed_publish(feed.get(), frame.data(), frame.size());
        vcam_feed_publish(feed.get(), frame.data(), frame.size());
        EXPECT_EQ(reader.State(), 5);
        EXPECT_EQ(reader.Counter(), 2u);
    }
    // The reader keeps the feed alive after the producer let go of it.
    EXPECT_EQ(reader.State(), VCAM_STATE_CLOSED);
}

// The Media Foundation camera reads the feed from the Frame Server: the feed lets that service (by
// its service SID, not every Local Service process) map it for reading, learn its size and read
// its owner and label, and nothing more; every account the default access list of this process's
// objects lets in keeps its access.
TEST(FeedSecurity, LetsTheFrameServerReadTheFeedBesideTheDefaultAccess) {
    Feed feed = Create(64, 48, 333333);
    ASSERT_TRUE(feed);
    UniqueHandle mapping(OpenFileMappingW(READ_CONTROL, FALSE, VCAM_FEED_NAME));
    ASSERT_TRUE(mapping);
    VcamTest::ExpectTheDefaultAccessAndTheFrameServers(mapping.Get(), SECTION_MAP_READ | SECTION_QUERY | READ_CONTROL);
}

// Programs of a lower integrity level (a sandboxed browser's, for one) may neither read nor write
// the feed: its label is this process's level, at most medium, with no-read-up and no-write-up.
TEST(FeedSecurity, IsLabelledSoThatLowerLevelsCanNeitherReadNorWriteIt) {
    Feed feed = Create(64, 48, 333333);
    ASSERT_TRUE(feed);
    UniqueHandle mapping(OpenFileMappingW(READ_CONTROL, FALSE, VCAM_FEED_NAME));
    ASSERT_TRUE(mapping);
    const ObjectLabel label = LabelOf(mapping.Get());
    ASSERT_TRUE(label.present) << "the feed has no label";
    EXPECT_EQ(label.level, std::min<DWORD>(ProcessIntegrity(), SECURITY_MANDATORY_MEDIUM_RID));
    EXPECT_EQ(label.policy, DWORD(SYSTEM_MANDATORY_LABEL_NO_WRITE_UP | SYSTEM_MANDATORY_LABEL_NO_READ_UP));
}

TEST(Feed, RefusesBadArguments) {
    struct Case {
        std::int32_t w, h;
        std::int64_t interval;
        int expected;
    } cases[] = {
        {0, 240, 333333, VCAM_FEED_ERROR_SIZE},    {321, 240, 333333, VCAM_FEED_ERROR_SIZE},
        {320, 239, 333333, VCAM_FEED_ERROR_SIZE},  {16386, 240, 333333, VCAM_FEED_ERROR_SIZE},
        {320, 240, 0, VCAM_FEED_ERROR_INTERVAL},   {320, 240, -1, VCAM_FEED_ERROR_INTERVAL},
    };
    for (const Case& c : cases) {
        VcamFeed* feed = reinterpret_cast<VcamFeed*>(1);
        EXPECT_EQ(vcam_feed_create(c.w, c.h, c.interval, &feed), c.expected) << c.w << "x" << c.h;
        EXPECT_EQ(feed, nullptr);
    }
    EXPECT_EQ(vcam_feed_create(320, 240, 333333, nullptr), VCAM_FEED_ERROR_ARGUMENT);
    ReadOnlyFeed reader;
    EXPECT_FALSE(reader.Open()) << "a refused feed must not leave a mapping behind";
    EXPECT_EQ(vcam_feed_publish_buffer(nullptr), VCAM_FEED_ERROR_ARGUMENT);
    EXPECT_EQ(vcam_feed_set_state(nullptr, 2), VCAM_FEED_ERROR_ARGUMENT);
    vcam_feed_close(nullptr);
    vcam_feed_detach(nullptr);
}

TEST(Feed, ASecondProducerIsRefusedWhileTheFirstRuns) {
    Feed first = Create(64, 32, 333333);
    VcamFeed* second = nullptr;
    EXPECT_EQ(vcam_feed_create(64, 32, 333333, &second), VCAM_FEED_ERROR_BUSY);
    EXPECT_EQ(second, nullptr);
    ReadOnlyFeed reader;
    ASSERT_TRUE(reader.Open());
    EXPECT_EQ(reader.Width(), 64) << "the refused producer changed the running one's feed";
}

TEST(Feed, TakesOverAFeedThatAReaderStillHoldsAfterItsProducerEnded) {
    ReadOnlyFeed reader;
    {
        Feed old = Create(320, 240, 333333);
        ASSERT_TRUE(reader.Open());
        const std::vector<std::uint8_t> frame = Filled(vcam_feed_frame_bytes(old.get()), 9);
        vcam_feed_publish(old.get(), frame.data(), frame.size());
    }
    ASSERT_EQ(reader.State(), VCAM_STATE_CLOSED);

    // Same feed, a smaller size: the old mapping is reused, the header describes the new one.
    Feed next = Create(160, 120, 400000);
    ASSERT_TRUE(next);
    EXPECT_EQ(reader.State(), VCAM_FEED_STATE_NOT_READY);
    EXPECT_EQ(reader.Counter(), 0u);
    EXPECT_EQ(reader.Width(), 160);
    EXPECT_EQ(reader.Interval(), 400000);
    VcamFeedLayout layout{};
    vcam_feed_compute_layout(160, 120, &layout);
    EXPECT_EQ(reader.SlotOffset(2), layout.slot_offsets[2]);
    const std::vector<std::uint8_t> frame = Filled(vcam_feed_frame_bytes(next.get()), 4);
    vcam_feed_publish(next.get(), frame.data(), frame.size());
    EXPECT_EQ(reader.State(), VCAM_STATE_RUNNING);
    EXPECT_EQ(reader.Frame(1), frame);
}

TEST(Feed, AFeedTooSmallForTheNewSizeIsReportedInUse) {
    ReadOnlyFeed reader;
    { Feed old = Create(64, 32, 333333); ASSERT_TRUE(reader.Open()); }
    VcamFeed* bigger = nullptr;
    EXPECT_EQ(vcam_feed_create(1920, 1080, 333333, &bigger), VCAM_FEED_ERROR_IN_USE);
    EXPECT_EQ(bigger, nullptr);
    reader.Close();  // the last holder let go: the name is free again
    Feed fresh = Create(1920, 1080, 333333);
    EXPECT_TRUE(fresh);
}

// ---- an object of the feed's name that someone else made first ----------------------------------

// The library's own access list as SDDL ("D:..."), and its label for this process.
std::wstring OwnAccessListText() {
    VcamFeedSecurity own;
    SECURITY_ATTRIBUTES* attributes = vcam_feed_security_make(&own);
    std::wstring text;
    wchar_t* sddl = nullptr;
    if (attributes != nullptr &&
        ConvertSecurityDescriptorToStringSecurityDescriptorW(attributes->lpSecurityDescriptor, SDDL_REVISION_1,
                                                             DACL_SECURITY_INFORMATION, &sddl, nullptr)) {
        text = sddl;
        LocalFree(sddl);
    }
    vcam_feed_security_free(&own);
    return text;
}

std::wstring OwnLabelText() {
    return ProcessIntegrity() >= SECURITY_MANDATORY_MEDIUM_RID ? L"S:(ML;;NWNR;;;ME)" : L"S:(ML;;NWNR;;;LW)";
}

constexpr DWORD kSquatterBytes = 65536;
constexpr std::uint8_t kSquatterFill = 0xA5;

// An object of the feed's name made before the producer: a mapping of kSquatterBytes over the
// paging file or a file, with the security an SDDL text gives (none: the creator's default) and
// its bytes filled with kSquatterFill, or an event.
class Squatter {
public:
    static std::unique_ptr<Squatter> Mapping(const wchar_t* sddl, bool overAFile) {
        auto squatter = std::unique_ptr<Squatter>(new Squatter);
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        if (sddl != nullptr &&
            !ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &descriptor, nullptr)) {
            squatter->error_ = GetLastError();
            return squatter;
        }
        SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
        if (overAFile) {
            wchar_t directory[MAX_PATH], path[MAX_PATH];
            GetTempPathW(MAX_PATH, directory);
            GetTempFileNameW(directory, L"vsq", 0, path);
            squatter->file_.Reset(CreateFileW(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                              FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr));
        }
        squatter->object_.Reset(CreateFileMappingW(overAFile ? squatter->file_.Get() : INVALID_HANDLE_VALUE,
                                                   sddl != nullptr ? &attributes : nullptr, PAGE_READWRITE, 0,
                                                   kSquatterBytes, VCAM_FEED_NAME));
        squatter->error_ = GetLastError();
        LocalFree(descriptor);
        if (squatter->object_) {
            squatter->view_ =
                static_cast<std::uint8_t*>(MapViewOfFile(squatter->object_.Get(), FILE_MAP_WRITE, 0, 0, 0));
            if (squatter->view_ != nullptr) std::memset(squatter->view_, kSquatterFill, kSquatterBytes);
        }
        return squatter;
    }
    static std::unique_ptr<Squatter> Event() {
        auto squatter = std::unique_ptr<Squatter>(new Squatter);
        squatter->object_.Reset(CreateEventW(nullptr, TRUE, FALSE, VCAM_FEED_NAME));
        squatter->error_ = GetLastError();
        return squatter;
    }
    ~Squatter() {
        if (view_ != nullptr) UnmapViewOfFile(view_);
    }

    bool Made() const { return static_cast<bool>(object_) && error_ != ERROR_ALREADY_EXISTS; }
    DWORD Error() const { return error_; }
    HANDLE Get() const { return object_.Get(); }
    const std::uint8_t* View() const { return view_; }
    bool Untouched() const {
        for (DWORD i = 0; view_ != nullptr && i < kSquatterBytes; ++i) {
            if (view_[i] != kSquatterFill) return false;
        }
        return true;
    }

private:
    Squatter() = default;
    UniqueHandle file_;
    UniqueHandle object_;
    std::uint8_t* view_ = nullptr;
    DWORD error_ = 0;
};

// Whoever makes the feed's name first reads every frame written into that object: the library uses
// an existing one only when it is a feed of its own making for this user, and leaves anything else
// untouched, failing with its own error code. The verdict's reason is checked through the library's
// reading of the object, where a mapping of it can be had. A feed of another owner needs a system
// that lets a process give an object another owner (Wine does; Windows only with the restore
// privilege): it is skipped where the system refuses.
TEST(FeedTakeover, AnObjectOfTheFeedsNameIsUsedOnlyWhenItIsTheLibrarysOwn) {
    const std::wstring own = OwnAccessListText();
    ASSERT_FALSE(own.empty());
    const std::wstring label = OwnLabelText();
    const struct {
        const char* name;
        std::function<std::unique_ptr<Squatter>()> make;
        int created;
        int verdict;  // -1: not judged (no mapping to judge, or a reason that depends on the system)
    } cases[] = {
        {"the library's own security", [&] { return Squatter::Mapping((own + label).c_str(), false); },
         VCAM_FEED_OK, VCAM_TAKEOVER_OURS},
        {"a mapping of a file", [&] { return Squatter::Mapping((own + label).c_str(), true); },
         VCAM_FEED_ERROR_NAME_TAKEN, VCAM_TAKEOVER_NOT_PAGEFILE},
        {"another owner", [&] { return Squatter::Mapping((L"O:S-1-5-21-1-2-3-1001" + own + label).c_str(), false); },
         VCAM_FEED_ERROR_NAME_TAKEN, VCAM_TAKEOVER_FOREIGN_OWNER},
        {"Everyone: full access", [&] { return Squatter::Mapping((L"D:(A;;GA;;;WD)" + label).c_str(), false); },
         VCAM_FEED_ERROR_NAME_TAKEN, VCAM_TAKEOVER_FOREIGN_ACCESS},
        {"labelled low", [&] { return Squatter::Mapping((own + L"S:(ML;;NWNR;;;LW)").c_str(), false); },
         VCAM_FEED_ERROR_NAME_TAKEN, VCAM_TAKEOVER_LOW_LABEL},
        {"readable from below", [&] { return Squatter::Mapping((own + L"S:(ML;;NW;;;ME)").c_str(), false); },
         VCAM_FEED_ERROR_NAME_TAKEN, VCAM_TAKEOVER_LOW_LABEL},
        {"the creator's default security", [&] { return Squatter::Mapping(nullptr, false); },
         VCAM_FEED_ERROR_NAME_TAKEN, -1},
        {"a mapping this process may not open", [&] { return Squatter::Mapping(L"D:P(A;;RC;;;WD)", false); },
         VCAM_FEED_ERROR_NAME_TAKEN, -1},
        {"an event", [&] { return Squatter::Event(); }, VCAM_FEED_ERROR_NAME_TAKEN, -1},
    };
    int skipped = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        {
            const std::unique_ptr<Squatter> squatter = c.make();
            if (!squatter->Made()) {
                ASSERT_EQ(squatter->Error(), DWORD(ERROR_INVALID_OWNER));
                ++skipped;
                continue;
            }
            if (c.verdict >= 0) {
                ASSERT_NE(squatter->View(), nullptr);
                VcamFeedSecurity security;
                vcam_feed_security_make(&security);
                EXPECT_EQ(vcam_feed_security_judge(&security, squatter->Get(), squatter->View()), c.verdict);
                vcam_feed_security_free(&security);
            }
            VcamFeed* feed = reinterpret_cast<VcamFeed*>(1);
            EXPECT_EQ(vcam_feed_create(64, 32, 333333, &feed), c.created);
            if (c.created != VCAM_FEED_OK) {
                EXPECT_EQ(feed, nullptr);
                EXPECT_TRUE(squatter->Untouched()) << "the producer wrote into someone else's object";
            } else {
                EXPECT_FALSE(squatter->Untouched()) << "the producer did not take over its own kind of feed";
            }
            vcam_feed_close(feed);
        }
        // A refusal gives up the feed's ownership too: once the name is free the next producer gets it.
        EXPECT_TRUE(Create(64, 32, 333333));
    }
    EXPECT_LE(skipped, 1);
    EXPECT_STREQ(vcam_feed_result_text(VCAM_FEED_ERROR_NAME_TAKEN),
                 "another process holds the feed's name: an object of that name exists that is no feed of this "
                 "user's, so no frame is written into it");
}

// A producer at 64 x 32 that publishes one frame and ends without closing its feed, which
// `reader` then holds open.
void LeaveADetachedFeed(ReadOnlyFeed& reader) {
    VcamFeed* old = nullptr;
    ASSERT_EQ(vcam_feed_create(64, 32, 333333, &old), VCAM_FEED_OK);
    ASSERT_TRUE(reader.Open());
    const std::vector<std::uint8_t> frame = Filled(vcam_feed_frame_bytes(old), 2);
    vcam_feed_publish(old, frame.data(), frame.size());
    vcam_feed_detach(old);
}

// A reader that lets go of its feed once it sees it closed, as the camera does.
DWORD WINAPI LetGoWhenClosed(void* p) {
    auto* reader = static_cast<ReadOnlyFeed*>(p);
    for (int i = 0; i < 5000 && reader->State() != VCAM_STATE_CLOSED; ++i) Sleep(1);
    reader->Close();
    return 0;
}

// An old feed too small for the new size, whose producer ended without closing it: its reader is
// shown the close, and once it has let go the larger producer gets a feed of its own.
TEST(Feed, AReaderOfATooSmallFeedIsShownTheCloseAndALargerProducerFollowsOnceItLetsGo) {
    ReadOnlyFeed reader;
    ASSERT_NO_FATAL_FAILURE(LeaveADetachedFeed(reader));
    ASSERT_EQ(reader.State(), VCAM_STATE_RUNNING);
    HANDLE readerThread = CreateThread(nullptr, 0, &LetGoWhenClosed, &reader, 0, nullptr);
    ASSERT_NE(readerThread, nullptr);
    Feed larger = Create(1920, 1080, 333333);
    WaitForSingleObject(readerThread, INFINITE);
    CloseHandle(readerThread);
    ASSERT_TRUE(larger);
    ReadOnlyFeed fresh;
    ASSERT_TRUE(fresh.Open());
    EXPECT_EQ(fresh.Width(), 1920);
    VcamFeedLayout layout{};
    vcam_feed_compute_layout(1920, 1080, &layout);
    EXPECT_GE(fresh.size(), layout.feed_bytes);
}

struct ClosedWatch {
    ReadOnlyFeed* reader;
    volatile LONG sawClosed;
};

DWORD WINAPI WatchForClosed(void* p) {
    auto* w = static_cast<ClosedWatch*>(p);
    for (int i = 0; i < 2000 && !w->sawClosed; ++i) {
        if (w->reader->State() == VCAM_STATE_CLOSED) InterlockedExchange(&w->sawClosed, 1);
        Sleep(1);
    }
    return 0;
}

TEST(Feed, ADetachedFeedWithAStillCounterIsTakenOverAndItsReaderSeesTheCloseFirst) {
    ReadOnlyFeed reader;
    ASSERT_NO_FATAL_FAILURE(LeaveADetachedFeed(reader));
    EXPECT_EQ(reader.State(), VCAM_STATE_RUNNING) << "detaching leaves the feed as it was";
    // While the new producer takes over, a reader polling the state sees it closed for a while.
    ClosedWatch watch{&reader, 0};
    HANDLE watcher = CreateThread(nullptr, 0, &WatchForClosed, &watch, 0, nullptr);
    Feed next = Create(64, 32, 333333);
    WaitForSingleObject(watcher, INFINITE);
    CloseHandle(watcher);
    ASSERT_TRUE(next);
    EXPECT_TRUE(watch.sawClosed);
    EXPECT_EQ(reader.State(), VCAM_FEED_STATE_NOT_READY);
}

// ---- one owner at a time --------------------------------------------------------------------

const std::wstring& Contender() {
    static const std::wstring path = VcamTest::BesideThisProgram(L"feed_contender.exe");
    return path;
}

// A name for the synchronisation objects of one contender run, unique in the prefix.
std::wstring RunName(const wchar_t* what) {
    static LONG runs = 0;
    return std::wstring(L"VcamFeedTest.") + what + L"." + std::to_wstring(GetCurrentProcessId()) + L"." +
           std::to_wstring(InterlockedIncrement(&runs));
}

const std::vector<std::uint8_t> ContenderFrame(std::uint8_t value) {
    return std::vector<std::uint8_t>(kContenderWidth * kContenderHeight * 3 / 2, value);
}

// Starts `count` contenders that race for the feed as soon as all of them are ready, and gives
// how many got it and how many were told it is busy.
void Race(int count, DWORD holdMs, int& owned, int& busy) {
    owned = busy = 0;
    const std::wstring name = RunName(L"race");
    UniqueHandle ready(CreateSemaphoreW(nullptr, 0, count, (name + kContenderReadySuffix).c_str()));
    UniqueHandle go(CreateEventW(nullptr, TRUE, FALSE, (name + kContenderGoSuffix).c_str()));
    ASSERT_TRUE(ready && go);
    std::vector<std::unique_ptr<VcamTest::ChildProcess>> racers;
    for (int i = 0; i < count; ++i) {
        racers.push_back(std::make_unique<VcamTest::ChildProcess>());
        ASSERT_TRUE(racers.back()->Start(Contender(), L"race " + name + L" " + std::to_wstring(holdMs)));
    }
    for (int i = 0; i < count; ++i) ASSERT_EQ(WaitForSingleObject(ready.Get(), 30000), WAIT_OBJECT_0);
    SetEvent(go.Get());
    for (auto& racer : racers) {
        const int code = racer->Wait(30000);
        owned += code == kContenderOwned;
        busy += code == kContenderBusy;
    }
}

// Producers in several processes ask at the same moment; the one that gets the feed publishes
// nothing for a while, as a slow first producer does. Exactly one may own it.
TEST(FeedOwnership, OfProducersRacingInSeveralProcessesExactlyOneGetsTheFeed) {
    constexpr int kRacers = 4;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        int owned = 0, busy = 0;
        ASSERT_NO_FATAL_FAILURE(Race(kRacers, 1500, owned, busy));
        EXPECT_EQ(owned, 1);
        EXPECT_EQ(busy, kRacers - 1);
    }
}

// A contender killed while it writes its fourth frame; `reader` is left holding its feed.
void KillAProducerMidFrame(ReadOnlyFeed& reader) {
    const std::wstring name = RunName(L"midframe");
    UniqueHandle ready(CreateEventW(nullptr, TRUE, FALSE, (name + kContenderReadySuffix).c_str()));
    ASSERT_TRUE(ready);
    VcamTest::ChildProcess victim;
    ASSERT_TRUE(victim.Start(Contender(), L"midframe " + name));
    ASSERT_EQ(WaitForSingleObject(ready.Get(), 30000), WAIT_OBJECT_0) << victim.Output();
    ASSERT_TRUE(reader.Open());
    ASSERT_TRUE(victim.Kill());
}

TEST(FeedOwnership, AProducerKilledMidFrameLeavesItsLastWholeFrameAndAnotherProcessTakesOver) {
    ReadOnlyFeed reader;
    ASSERT_NO_FATAL_FAILURE(KillAProducerMidFrame(reader));
    // The counter still names the last whole frame; the torn one is in a slot it does not name.
    ASSERT_EQ(reader.Counter(), 3u);
    EXPECT_EQ(reader.State(), VCAM_STATE_RUNNING);
    EXPECT_EQ(reader.Frame(0), ContenderFrame(3));
    EXPECT_EQ(reader.Frame(2), ContenderFrame(2));

    // Its ownership ended with it: a producer in another process gets the feed at once, and
    // rewrites the header before it closes it again.
    int owned = 0, busy = 0;
    ASSERT_NO_FATAL_FAILURE(Race(1, 0, owned, busy));
    EXPECT_EQ(owned, 1);
    EXPECT_EQ(reader.Counter(), 0u);
    EXPECT_EQ(reader.State(), VCAM_STATE_CLOSED);
}

// Nothing in the feed decides who owns it: whatever its reserved words hold (here the id of a
// live process, as the id of a dead producer may come to name a new process), a feed whose
// owner was killed belongs to nobody.
TEST(FeedOwnership, AFeedWhoseOwnerWasKilledIsTakenOverWhateverItHolds) {
    ReadOnlyFeed reader;
    ASSERT_NO_FATAL_FAILURE(KillAProducerMidFrame(reader));
    {
        UniqueHandle mapping(OpenFileMappingW(FILE_MAP_WRITE, FALSE, VCAM_FEED_NAME));
        ASSERT_TRUE(mapping);
        auto* view = static_cast<std::uint8_t*>(MapViewOfFile(mapping.Get(), FILE_MAP_WRITE, 0, 0, 0));
        ASSERT_NE(view, nullptr);
        const DWORD live = GetCurrentProcessId();
        for (const unsigned reserved : {0u, 24u, 36u}) std::memcpy(view + reserved, &live, sizeof live);
        UnmapViewOfFile(view);
    }
    VcamFeed* next = nullptr;
    EXPECT_EQ(vcam_feed_create(kContenderWidth, kContenderHeight, 333333, &next), VCAM_FEED_OK);
    vcam_feed_close(next);
}

// A producer of another user, or one run as administrator, owns a mutex whose default security
// lets this process not even open it: that is as busy as a mutex it can open and not take. (Not
// held here, so that only the refused open can make the answer busy.)
TEST(FeedOwnership, AnOwnerWhoseMutexThisProcessMayNotOpenCountsAsBusy) {
    PSECURITY_DESCRIPTOR denied = nullptr;
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(A;;RC;;;WD)", SDDL_REVISION_1, &denied,
                                                                     nullptr));
    SECURITY_ATTRIBUTES attributes{sizeof attributes, denied, FALSE};
    UniqueHandle foreign(CreateMutexW(&attributes, FALSE, VCAM_FEED_OWNER_NAME));
    LocalFree(denied);
    ASSERT_TRUE(foreign);
    VcamFeed* feed = nullptr;
    EXPECT_EQ(vcam_feed_create(64, 32, 333333, &feed), VCAM_FEED_ERROR_BUSY);
    EXPECT_EQ(feed, nullptr);
    ReadOnlyFeed reader;
    EXPECT_FALSE(reader.Open()) << "a refused producer created the feed";
}

DWORD WINAPI CreateFeedOnThisThread(void* out) {
    vcam_feed_create(64, 32, 333333, static_cast<VcamFeed**>(out));
    return 0;
}

// A feed created on a thread that has ended since stays the owner, until it is closed on
// another thread.
TEST(FeedOwnership, OutlastsTheThreadThatCreatedTheFeed) {
    VcamFeed* feed = nullptr;
    HANDLE creator = CreateThread(nullptr, 0, &CreateFeedOnThisThread, &feed, 0, nullptr);
    ASSERT_NE(creator, nullptr);
    WaitForSingleObject(creator, INFINITE);
    CloseHandle(creator);
    ASSERT_NE(feed, nullptr);
    VcamFeed* second = nullptr;
    EXPECT_EQ(vcam_feed_create(64, 32, 333333, &second), VCAM_FEED_ERROR_BUSY)
        << "the creating thread's end gave the feed away";
    vcam_feed_close(second);
    vcam_feed_close(feed);
    Feed third = Create(64, 32, 333333);
    EXPECT_TRUE(third) << "closing on another thread did not give the feed up";
}

}  // namespace
