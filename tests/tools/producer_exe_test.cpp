// vcam-producer as a user runs it: the feed it creates, read the way the camera reads it; the
// publishing order seen from another process; every source; the ways it ends; its errors and
// exit codes.
#include <gtest/gtest.h>

#include <objidl.h>
#include <gdiplus.h>
#include <sddl.h>

#include <cwchar>
#include <string>
#include <vector>

#include "kernels/bgr_to_nv12.h"
#include "kernels/to_nv12.h"
#include "sdk/vcam_feed_layout.h"
#include "tests/support/child_process.h"
#include "tests/tools/read_only_feed.h"
#include "tools/producer/producer_options.h"
#include "tools/producer/test_pattern.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// The path is built on the first call and kept for the whole run, so the reference stays valid
// wherever it is used.
const std::wstring& Producer() {
    static const std::wstring path = VcamTest::BesideThisProgram(L"vcam-producer.exe");
    return path;
}

// Blocks until the producer has ended and returns its exit code. It suits runs judged by code and
// text; a test that must open the feed while frames flow starts a ChildProcess itself, because the
// feed lives on after the producer only while a reader holds it.
int RunProducer(const std::wstring& arguments, std::string& output) {
    return VcamTest::RunToEnd(Producer(), arguments, output);
}

// The expected bytes of pattern frame n, drawn afresh so that a copy taken from the feed can be
// compared whole, not just by the number it carries.
Bytes Pattern(std::uint32_t n, int w, int h) {
    Bytes frame(TestPatternFrameBytes(w, h));
    RenderTestPattern(n, w, h, frame.data());
    return frame;
}

Bytes Numbered(std::size_t bytes, int frame) {
    // Every byte value appears, CR LF, Ctrl-Z and NUL included: the input must pass unchanged.
    Bytes data(bytes);
    // 13 is odd, so any 256 bytes in a row take each value once. The frame number shifts the
    // sequence: frames 0, 1, 2, 3 begin with 0, 101, 202 and 47 (303 - 256), so frames in the
    // wrong order or joined at the wrong byte cannot compare equal.
    for (std::size_t i = 0; i < bytes; ++i) data[i] = static_cast<std::uint8_t>(i * 13 + frame * 101);
    return data;
}

// Replaces whatever an earlier run left under the same name, and closes the file before returning
// so that the producer can open it. Empty data gives an empty file. The caller deletes it.
std::wstring WriteTempFile(const wchar_t* name, const Bytes& data) {
    wchar_t dir[MAX_PATH];
    GetTempPathW(MAX_PATH, dir);
    const std::wstring path = std::wstring(dir) + name;
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    if (!data.empty()) WriteFile(file, data.data(), static_cast<DWORD>(data.size()), &written, nullptr);
    CloseHandle(file);
    return path;
}

TEST(ProducerExe, HelpListsTheOptionsAndExitsWithZero) {
    std::string out;
    EXPECT_EQ(RunProducer(L"--help", out), kExitDone);
    EXPECT_NE(out.find("Usage: vcam-producer"), std::string::npos) << out;
    EXPECT_NE(out.find("Exit codes"), std::string::npos) << out;
}

TEST(ProducerExe, WrongCommandLinesAndMissingInputsGiveTheirExitCodes) {
    struct Case {
        const wchar_t* arguments;
        int code;
        const char* says;
    } cases[] = {
        {L"--size 1281x720", kExitUsage, "even"},
        {L"--size 0x0", kExitUsage, "even"},
        {L"--size 32768x720", kExitUsage, "16384"},
        {L"--fps 0", kExitUsage, "above 0"},
        {L"--interval 5", kExitUsage, "between"},
        {L"--whatever", kExitUsage, "unknown option"},
        {L"--stdin --input-format bgra", kExitUsage, "--stdin needs --size"},
        {L"--file Z:\\no\\such\\file.nv12 --size 64x32", kExitInput, "cannot open"},
        {L"--png Z:\\no\\such\\picture.png", kExitInput, "picture"},
    };
    for (const Case& c : cases) {
        std::string out;
        EXPECT_EQ(RunProducer(c.arguments, out), c.code) << c.arguments;
        EXPECT_NE(out.find(c.says), std::string::npos) << out;
        ReadOnlyFeed feed;
        EXPECT_FALSE(feed.Open()) << "nothing may be published after: " << out;
    }
}

TEST(ProducerExe, PublishesIntactPatternFramesInOrderAndClosesAtTheEnd) {
    // At 200000 units of 100 ns a frame lasts 20 ms and the last of the 40 is due after 780 ms, so
    // the reader has to attach early to see enough of them.
    const int w = 320, h = 240, frames = 40;
    VcamTest::ChildProcess producer;
    ASSERT_TRUE(producer.Start(Producer(), L"--size 320x240 --interval 200000 --frames 40"));
    ReadOnlyFeed feed;
    ASSERT_TRUE(feed.OpenWithin(10000)) << "no feed appeared";
    // The header is complete once the state says running (it may read 0 for a moment right
    // after the mapping was created, and 1 while it is being filled).
    ASSERT_TRUE(feed.StateWithin(VCAM_STATE_RUNNING, 5000));
    VcamFeedLayout layout{};
    vcam_feed_compute_layout(w, h, &layout);
    EXPECT_GE(feed.size(), layout.feed_bytes);
    EXPECT_EQ(feed.Width(), w);
    EXPECT_EQ(feed.Height(), h);
    EXPECT_EQ(feed.Interval(), 200000);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(feed.SlotOffset(i), layout.slot_offsets[i]);

    // Read the way the camera does: counter, state, then the slot the counter names. A copy is
    // intact if the counter has moved at most once meanwhile (the producer writes the slot after
    // next only once the counter has moved twice).
    std::vector<std::uint32_t> seen;
    int checked = 0;
    // Going on while either holds covers a live producer whose state is not running for a moment;
    // the normal way out is the closed state below.
    while (producer.Running() || feed.State() == VCAM_STATE_RUNNING) {
        const std::uint32_t c = feed.Counter();
        const std::int32_t state = feed.State();
        if (state == VCAM_STATE_CLOSED) break;
        // A counter of 0 under the running state also lands here and fails the check: a running
        // feed must already have counted a frame.
        if (state != VCAM_STATE_RUNNING || c == 0) {
            EXPECT_EQ(state, VCAM_FEED_STATE_NOT_READY) << "not ready is the only other state";
            Sleep(1);
            continue;
        }
        // With c = 5 the copy comes from slot 2. Frames 6 and 7 go to slots 0 and 1, and slot 2 is
        // written again for 8, which can begin once the counter shows 7. So 5 or 6 afterwards
        // proves the copy whole; at 7 or more it is dropped without counting as a failure.
        const Bytes copy = feed.Frame(static_cast<int>(c % 3));
        const std::uint32_t after = feed.Counter();
        if (after - c <= 1) {
            std::uint32_t number = 0;
            ASSERT_TRUE(DecodeTestPatternNumber(copy.data(), w, h, 1, w, number)) << "counter " << c;
            // The counter is raised once per frame and starts at 0, so counter 1 names frame 0.
            EXPECT_EQ(number, c - 1) << "slot " << c % 3 << " does not hold the frame counter " << c << " names";
            ASSERT_EQ(copy, Pattern(number, w, h)) << "frame " << number << " is not intact";
            // Polling every 3 ms meets the same 20 ms frame several times. Recording it once lets
            // the order check below demand a strict rise; skipped frames are allowed, repeats out
            // of turn and steps back are not.
            if (seen.empty() || seen.back() != number) seen.push_back(number);
            ++checked;
        }
        Sleep(3);
    }
    EXPECT_EQ(producer.Wait(10000), kExitDone) << producer.Output();
    // The process has ended, but the mapping is still open in this reader, so its last state and
    // counter can be read.
    EXPECT_EQ(feed.State(), VCAM_STATE_CLOSED);
    EXPECT_EQ(feed.Counter(), static_cast<std::uint32_t>(frames));
    ASSERT_GT(seen.size(), 10u) << "the test saw too few frames to judge the order";
    for (std::size_t i = 1; i < seen.size(); ++i) EXPECT_LT(seen[i - 1], seen[i]);
    EXPECT_GT(checked, 0);
    EXPECT_NE(producer.Output().find("published 40 frames"), std::string::npos) << producer.Output();
}

TEST(ProducerExe, PacesFramesByTheInterval) {
    // 1280 x 720 at 400000 (25 fps) for 2 s publishes the frames due at 0, 0.04, ..., 1.96 s.
    // Absolute deadlines catch up after a late frame, so only a stall of a whole interval loses
    // one; the slack below is for a loaded machine. A producer that ignored the interval would
    // publish thousands, one that drifted noticeably fewer.
    VcamTest::ChildProcess producer;
    ASSERT_TRUE(producer.Start(Producer(), L"--size 1280x720 --interval 400000 --seconds 2 --no-close"));
    ReadOnlyFeed feed;
    ASSERT_TRUE(feed.OpenWithin(10000));
    EXPECT_EQ(producer.Wait(20000), kExitDone) << producer.Output();
    // 2 s at 0.04 s gives exactly 50 due frames, the first at 0. Ten may be lost to a slow
    // machine, but the upper bound has no slack, as no frame may come early or extra.
    EXPECT_GE(feed.Counter(), 40u);
    EXPECT_LE(feed.Counter(), 50u);
}

TEST(ProducerExe, NoCloseLeavesTheFeedRunning) {
    VcamTest::ChildProcess producer;
    ASSERT_TRUE(producer.Start(Producer(), L"--size 64x32 --interval 100000 --frames 5 --no-close"));
    ReadOnlyFeed feed;
    ASSERT_TRUE(feed.OpenWithin(10000));
    EXPECT_EQ(producer.Wait(10000), kExitDone) << producer.Output();
    // The state is plain shared memory that outlives its writer: a feed can say running although
    // the process is gone.
    EXPECT_EQ(feed.State(), VCAM_STATE_RUNNING);
    EXPECT_EQ(feed.Counter(), 5u);
}

TEST(ProducerExe, AFrozenProducerStopsTheCounterButStaysRunning) {
    VcamTest::ChildProcess producer;
    ASSERT_TRUE(producer.Start(Producer(), L"--size 64x32 --interval 100000 --freeze-after 5 --seconds 1.5"));
    ReadOnlyFeed feed;
    ASSERT_TRUE(feed.OpenWithin(10000));
    // Well inside the frozen time: five frames, still running, the process alive.
    for (int i = 0; i < 500 && feed.Counter() < 5; ++i) Sleep(5);
    Sleep(300);
    EXPECT_EQ(feed.Counter(), 5u);
    EXPECT_EQ(feed.State(), VCAM_STATE_RUNNING);
    EXPECT_TRUE(producer.Running());
    EXPECT_EQ(producer.Wait(10000), kExitDone) << producer.Output();
    // Closing changes the state without counting another frame.
    EXPECT_EQ(feed.Counter(), 5u);
    EXPECT_EQ(feed.State(), VCAM_STATE_CLOSED);
}

// The chosen state (5, which no step of the producer writes by itself) stays through every frame.
// A reader that opens the feed at once can find it before the producer has written its header
// (state 0) or chosen its state (1, not ready): the state is waited for first, a bounded wait.
TEST(ProducerExe, PublishesTheChosenStateWhileFramesFlow) {
    VcamTest::ChildProcess producer;
    ASSERT_TRUE(producer.Start(Producer(), L"--size 64x32 --interval 100000 --frames 10 --state 5"));
    ReadOnlyFeed feed;
    ASSERT_TRUE(feed.OpenWithin(10000));
    ASSERT_TRUE(feed.StateWithin(5, 5000)) << "state " << feed.State() << ", counter " << feed.Counter();
    std::uint32_t seen = 0;
    while (producer.Running() && feed.State() != VCAM_STATE_CLOSED) {
        const std::uint32_t counter = feed.Counter();
        const std::int32_t state = feed.State();
        if (state != VCAM_STATE_CLOSED) {
            ASSERT_EQ(state, 5) << "counter " << counter;
            seen = counter;
        }
        Sleep(2);
    }
    EXPECT_EQ(producer.Wait(10000), kExitDone) << producer.Output();
    EXPECT_GT(seen, 0u) << "no frame was published while the test looked";
    EXPECT_EQ(feed.Counter(), 10u);
    EXPECT_EQ(feed.State(), VCAM_STATE_CLOSED);
}

TEST(ProducerExe, ASecondProducerIsRefusedWithItsExitCodeUntilTheFirstIsGone) {
    VcamTest::ChildProcess first;
    ASSERT_TRUE(first.Start(Producer(), L"--size 64x32 --seconds 5"));
    ReadOnlyFeed feed;
    ASSERT_TRUE(feed.OpenWithin(10000));
    ASSERT_TRUE(feed.StateWithin(VCAM_STATE_RUNNING, 5000));
    std::string out;
    EXPECT_EQ(RunProducer(L"--size 64x32 --frames 3", out), kExitFeed);
    EXPECT_NE(out.find("another producer"), std::string::npos) << out;
    // The refused run must leave the first process and the header of its feed as they were.
    EXPECT_TRUE(first.Running());
    EXPECT_EQ(feed.Width(), 64);

    // Killed, the first owns nothing any more, although our reader keeps its feed running.
    ASSERT_TRUE(first.Kill());
    // A killed process gets no chance to write the closed state, so the old one remains.
    EXPECT_EQ(feed.State(), VCAM_STATE_RUNNING);
    EXPECT_EQ(RunProducer(L"--size 64x32 --interval 100000 --frames 3", out), kExitDone) << out;
    // Read through the view opened on the first producer's feed: 3 means that the successor took
    // over the same memory and began counting again.
    EXPECT_EQ(feed.Counter(), 3u) << "the successor did not publish into the feed";
    EXPECT_EQ(feed.State(), VCAM_STATE_CLOSED);
}

// A program that made the feed's name first, as a mapping anyone may write: the producer says that
// another process holds the name, fails with the feed's exit code and writes nothing into it.
TEST(ProducerExe, AnObjectOfTheFeedsNameMadeByAnotherProcessIsRefusedWithItsExitCode) {
    PSECURITY_DESCRIPTOR everyone = nullptr;
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:(A;;GA;;;WD)", SDDL_REVISION_1, &everyone,
                                                                     nullptr));
    SECURITY_ATTRIBUTES attributes{sizeof attributes, everyone, FALSE};
    HANDLE squatter = CreateFileMappingW(INVALID_HANDLE_VALUE, &attributes, PAGE_READWRITE, 0, 1 << 20, VCAM_FEED_NAME);
    LocalFree(everyone);
    ASSERT_NE(squatter, nullptr);
    std::string out;
    EXPECT_EQ(RunProducer(L"--size 64x32 --frames 3", out), kExitFeed);
    EXPECT_NE(out.find("another process holds the feed's name"), std::string::npos) << out;
    ReadOnlyFeed feed;
    ASSERT_TRUE(feed.Open());
    EXPECT_EQ(feed.Counter(), 0u);
    EXPECT_EQ(feed.Width(), 0) << "the producer wrote its header into the object";
    feed.Close();
    CloseHandle(squatter);
    EXPECT_EQ(RunProducer(L"--size 64x32 --interval 100000 --frames 3", out), kExitDone) << out;
}

TEST(ProducerExe, RawFramesFromStandardInputPassUnchanged) {
    const int w = 64, h = 32;
    const std::size_t bytes = TestPatternFrameBytes(w, h);
    VcamTest::ChildProcess producer;
    // The input is a pipe that the test writes to. With neither a frame count nor a duration
    // given, the end of the input is what ends the run.
    ASSERT_TRUE(producer.Start(Producer(), L"--stdin --size 64x32 --interval 100000", true));
    ReadOnlyFeed feed;
    // Three frames written in uneven pieces, then the end of the input.
    Bytes all;
    for (int f = 0; f < 3; ++f) {
        const Bytes frame = Numbered(bytes, f);
        all.insert(all.end(), frame.begin(), frame.end());
    }
    for (std::size_t at = 0; at < all.size(); at += 1000) {
        // Three NV12 frames of 3072 bytes make nine pieces of 1000 and one of 216. The fourth
        // piece covers bytes 3000 to 3999 and so crosses from frame 0 into frame 1: the producer
        // has to gather frames across reads.
        const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(1000, all.size() - at));
        ASSERT_TRUE(producer.Write(all.data() + at, piece));
        if (at == 0) {
            // Only 1000 of the first 3072 bytes have been sent, so the feed must appear before a
            // whole frame is in.
            ASSERT_TRUE(feed.OpenWithin(10000));
        }
    }
    // Without this the producer would go on waiting for input and the wait below would run out.
    producer.CloseInput();
    EXPECT_EQ(producer.Wait(10000), kExitDone) << producer.Output();
    // Counters 1, 2, 3 put frames 0, 1, 2 into slots 1, 2, 0; the feed survives in our reader.
    EXPECT_EQ(feed.Counter(), 3u);
    for (int f = 0; f < 3; ++f) {
        const int slot = (f + 1) % 3;
        EXPECT_EQ(feed.SlotCounter(slot), static_cast<std::uint32_t>(f + 1));
        EXPECT_EQ(feed.Frame(slot), Numbered(bytes, f)) << "frame " << f;
    }
}

// Each layout of --input-format from standard input, converted by the pixel kernels into the slot;
// a frame size in bytes that only NV12 has would leave the others' input cut wrongly.
TEST(ProducerExe, RawFramesOfEachInputFormatArriveAsTheirNv12) {
    const int w = 64, h = 32;
    const std::ptrdiff_t luma = w * h;
    const struct {
        const wchar_t* name;
        std::size_t bytes;
        bool (*convert)(const std::uint8_t*, const Nv12Target&);
    } cases[] = {
        {L"nv12", std::size_t(luma) * 3 / 2,
         [](const std::uint8_t* f, const Nv12Target& t) { return CopyNv12({f, w}, {f + luma, w}, w, h, t); }},
        {L"i420", std::size_t(luma) * 3 / 2,
         [](const std::uint8_t* f, const Nv12Target& t) {
             return ConvertI420ToNv12({f, w}, {f + luma, w / 2}, {f + luma + luma / 4, w / 2}, w, h, t);
         }},
        {L"bgra", std::size_t(luma) * 4,
         [](const std::uint8_t* f, const Nv12Target& t) { return ConvertBgraToNv12({f, 4 * w}, w, h, t); }},
        {L"bgr24", std::size_t(luma) * 3,
         [](const std::uint8_t* f, const Nv12Target& t) { return ConvertBgr24ToNv12({f, 3 * w}, w, h, t); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name, c.name + std::wcslen(c.name)));
        VcamTest::ChildProcess producer;
        ASSERT_TRUE(producer.Start(Producer(), std::wstring(L"--stdin --size 64x32 --interval 100000 --input-format ") +
                                                   c.name, true));
        ReadOnlyFeed feed;
        Bytes all;
        for (int f = 0; f < 2; ++f) {
            const Bytes frame = Numbered(c.bytes, f);
            all.insert(all.end(), frame.begin(), frame.end());
        }
        ASSERT_TRUE(producer.Write(all.data(), static_cast<DWORD>(all.size())));
        ASSERT_TRUE(feed.OpenWithin(10000));
        producer.CloseInput();
        EXPECT_EQ(producer.Wait(10000), kExitDone) << producer.Output();
        EXPECT_EQ(feed.Counter(), 2u);
        for (int f = 0; f < 2; ++f) {
            Bytes expected(std::size_t(luma) * 3 / 2);
            ASSERT_TRUE(c.convert(Numbered(c.bytes, f).data(), {{expected.data(), w}, {expected.data() + luma, w}}));
            EXPECT_EQ(feed.Frame((f + 1) % 3), expected) << "frame " << f;
        }
    }
}

TEST(ProducerExe, AFileIsPlayedInOrderAndLoops) {
    const int w = 64, h = 32;
    const std::size_t bytes = TestPatternFrameBytes(w, h);
    Bytes file;
    for (int f = 0; f < 4; ++f) {
        const Bytes frame = Numbered(bytes, f);
        file.insert(file.end(), frame.begin(), frame.end());
    }
    const std::wstring path = WriteTempFile(L"vcam-producer-test.nv12", file);
    VcamTest::ChildProcess producer;
    // A looped file has no end of its own, so the frame count stops it. The path is quoted because
    // the temporary directory may contain spaces.
    ASSERT_TRUE(producer.Start(Producer(), L"--file \"" + path + L"\" --loop --size 64x32 --interval 100000 --frames 6"));
    ReadOnlyFeed feed;
    ASSERT_TRUE(feed.OpenWithin(10000));
    EXPECT_EQ(producer.Wait(10000), kExitDone) << producer.Output();
    // Frames 0 1 2 3 0 1 under counters 1..6: the last three (3, 0, 1) remain in slots 1, 2, 0.
    EXPECT_EQ(feed.Counter(), 6u);
    EXPECT_EQ(feed.Frame(1), Numbered(bytes, 3));
    EXPECT_EQ(feed.Frame(2), Numbered(bytes, 0));
    EXPECT_EQ(feed.Frame(0), Numbered(bytes, 1));
    DeleteFileW(path.c_str());
}

TEST(ProducerExe, AFileEndsAtItsLastWholeFrame) {
    const std::size_t bytes = TestPatternFrameBytes(64, 32);
    Bytes file = Numbered(bytes, 0);
    file.resize(bytes + bytes / 2);  // a frame and a half
    const std::wstring path = WriteTempFile(L"vcam-producer-partial.nv12", file);
    std::string out;
    // The half frame is dropped with a message, but the run still counts as a success, since one
    // whole frame was published.
    EXPECT_EQ(RunProducer(L"--file \"" + path + L"\" --size 64x32 --interval 100000", out), kExitDone);
    EXPECT_NE(out.find("ends inside a frame"), std::string::npos) << out;
    // The space after "frame" tells the singular from "frames".
    EXPECT_NE(out.find("published 1 frame "), std::string::npos) << out;

    // Less than one frame: nothing to publish.
    const std::wstring shortPath = WriteTempFile(L"vcam-producer-short.nv12", Bytes(100, 1));
    EXPECT_EQ(RunProducer(L"--file \"" + shortPath + L"\" --size 64x32", out), kExitInput);
    EXPECT_NE(out.find("no complete frame"), std::string::npos) << out;
    DeleteFileW(path.c_str());
    DeleteFileW(shortPath.c_str());
}

// Writes 24-bit pixels (rows of width * 3 bytes, no padding beyond a multiple of 4) as a PNG.
bool WritePng(const std::wstring& path, int width, int height, Bytes& pixels, int stride) {
    Gdiplus::GdiplusStartupInput input;
    ULONG_PTR token = 0;
    if (Gdiplus::GdiplusStartup(&token, &input, nullptr) != Gdiplus::Ok) return false;
    Gdiplus::GpBitmap* bitmap = nullptr;
    bool saved = false;
    // The bitmap uses the caller's pixels in place, without a copy, so they must stay alive until
    // it is disposed of, and that has to happen before GDI+ is shut down. The stride must be a
    // multiple of 4, and the 24-bit format keeps blue first in memory.
    if (Gdiplus::DllExports::GdipCreateBitmapFromScan0(width, height, stride, PixelFormat24bppRGB,
                                                       pixels.data(), &bitmap) == Gdiplus::Ok) {
        // The PNG encoder's class identifier.
        const CLSID png = {0x557cf406, 0x1a04, 0x11d3, {0x9a, 0x73, 0x00, 0x00, 0xf8, 0x1e, 0xf3, 0x2e}};
        saved = Gdiplus::DllExports::GdipSaveImageToFile(bitmap, path.c_str(), &png, nullptr) == Gdiplus::Ok;
        Gdiplus::DllExports::GdipDisposeImage(bitmap);
    }
    Gdiplus::GdiplusShutdown(token);
    return saved;
}

// Only puts the name together; the file appears when WritePng saves to it.
std::wstring TempPath(const wchar_t* name) {
    wchar_t dir[MAX_PATH];
    GetTempPathW(MAX_PATH, dir);
    return std::wstring(dir) + name;
}

TEST(ProducerExe, AStillPictureIsPublishedAtEveryFrameAtItsEvenSize) {
    // 67 x 35: the odd last column and row are left out, the rest is converted pixel for pixel.
    const int w = 67, h = 35, stride = (w * 3 + 3) & ~3;
    Bytes pixels(static_cast<std::size_t>(stride) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w * 3; ++x) pixels[y * stride + x] = static_cast<std::uint8_t>(x * 5 + y * 17);
    const std::wstring path = TempPath(L"vcam-producer-still.png");
    ASSERT_TRUE(WritePng(path, w, h, pixels, stride));
    std::vector<std::uint8_t> expected;
    // The full stride with a width of 66 and a height of 34 makes the conversion step over the
    // last pixel of each row and never reach the last row.
    ASSERT_TRUE(ConvertBgrToNv12(pixels.data(), stride, 66, 34, expected));

    VcamTest::ChildProcess producer;
    ASSERT_TRUE(producer.Start(Producer(), L"--png \"" + path + L"\" --interval 100000 --seconds 1"));
    ReadOnlyFeed feed;
    ASSERT_TRUE(feed.OpenWithin(10000));
    ASSERT_TRUE(feed.StateWithin(VCAM_STATE_RUNNING, 5000));
    EXPECT_EQ(feed.Width(), 66);
    EXPECT_EQ(feed.Height(), 34);
    // No check for an intact copy is needed here: every frame is the same picture, so a slot
    // written again meanwhile receives the same bytes.
    const std::uint32_t first = feed.Counter();
    EXPECT_EQ(feed.Frame(static_cast<int>(first % 3)), expected);
    EXPECT_EQ(producer.Wait(10000), kExitDone) << producer.Output();
    EXPECT_GT(feed.Counter(), first) << "a still picture must be published again at every frame";
    EXPECT_EQ(feed.Frame(static_cast<int>(feed.Counter() % 3)), expected);
    DeleteFileW(path.c_str());
}

TEST(ProducerExe, AStillPictureIsScaledToTheGivenSize) {
    // A flat colour stays that colour when scaled, up to the edges.
    const int w = 64, h = 48, stride = w * 3;
    Bytes pixels(static_cast<std::size_t>(stride) * h);
    for (int i = 0; i < w * h; ++i) {
        pixels[3 * i] = 200;      // blue
        pixels[3 * i + 1] = 100;  // green
        pixels[3 * i + 2] = 30;   // red
    }
    const std::wstring path = TempPath(L"vcam-producer-flat.png");
    ASSERT_TRUE(WritePng(path, w, h, pixels, stride));
    Bytes flat(static_cast<std::size_t>(3 * 20 * 3));
    for (std::size_t i = 0; i < flat.size(); i += 3) {
        flat[i] = 200;
        flat[i + 1] = 100;
        flat[i + 2] = 30;
    }
    std::vector<std::uint8_t> one;
    // A 2 x 2 NV12 picture is 6 bytes: four luma samples, then one chroma pair. Sample 0 and
    // samples 4 and 5 therefore give the flat colour that every part of the scaled frame must
    // show.
    ASSERT_TRUE(ConvertBgrToNv12(flat.data(), 2 * 3, 2, 2, one));

    VcamTest::ChildProcess producer;
    ASSERT_TRUE(producer.Start(Producer(), L"--png \"" + path + L"\" --size 160x90 --interval 100000 --seconds 1"));
    ReadOnlyFeed feed;
    ASSERT_TRUE(feed.OpenWithin(10000));
    ASSERT_TRUE(feed.StateWithin(VCAM_STATE_RUNNING, 5000));
    EXPECT_EQ(feed.Width(), 160);
    EXPECT_EQ(feed.Height(), 90);
    const Bytes frame = feed.Frame(static_cast<int>(feed.Counter() % 3));
    int off = 0;
    // The first 160 * 90 = 14400 bytes are luma, the rest chroma pairs. The source is 4:3 and the
    // target 16:9, so demanding the colour everywhere also rules out bars at the sides.
    for (std::size_t i = 0; i < 160 * 90; ++i) off += frame[i] != one[0];
    for (std::size_t i = 160 * 90; i < frame.size(); i += 2) off += frame[i] != one[4] || frame[i + 1] != one[5];
    EXPECT_EQ(off, 0) << "samples that differ from the flat colour";
    EXPECT_EQ(producer.Wait(10000), kExitDone) << producer.Output();
    DeleteFileW(path.c_str());
}

// Files that are no PNG, or whose header asks for more pixels than a camera shows, are input errors
// that say why, before anything is decoded.
TEST(ProducerExe, AFileThatIsNoUsablePictureIsAnInputError) {
    const int wide = 4100, stride = (wide * 3 + 3) & ~3;
    Bytes pixels(static_cast<std::size_t>(stride) * 2, 90);
    const std::wstring tooWide = TempPath(L"vcam-producer-too-wide.png");
    ASSERT_TRUE(WritePng(tooWide, wide, 2, pixels, stride));
    const std::wstring garbage = WriteTempFile(L"vcam-producer-not-a.png", Bytes(500, 7));
    const struct {
        const std::wstring& path;
        const char* said;
    } cases[] = {
        {garbage, "not a PNG picture"},
        {tooWide, "the picture is 4100x2; at most 4096x4096 is shown"},
    };
    for (const auto& c : cases) {
        std::string out;
        EXPECT_EQ(RunProducer(L"--png \"" + c.path + L"\"", out), kExitInput);
        EXPECT_NE(out.find(c.said), std::string::npos) << out;
    }
    DeleteFileW(garbage.c_str());
    DeleteFileW(tooWide.c_str());
}

// Presses Ctrl-C in the console of process `pid`: attaches to it for the moment, ignoring the
// event itself, and keeps its own standard handles.
bool PressCtrlC(DWORD pid) {
    // Leaving and joining consoles can replace the standard handles, so they are saved first and
    // put back at the end.
    const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE), err = GetStdHandle(STD_ERROR_HANDLE),
                 in = GetStdHandle(STD_INPUT_HANDLE);
    // A process can be attached to one console at a time, so it must leave its own before it can
    // join the other.
    FreeConsole();
    bool sent = false;
    if (AttachConsole(pid)) {
        // Group 0 sends the event to every process on the console, this one included, so ignoring
        // it has to come first.
        SetConsoleCtrlHandler(nullptr, TRUE);
        sent = GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0) != 0;
        // The event is delivered asynchronously; leaving or heeding Ctrl-C again too soon could
        // let it end the test itself.
        Sleep(200);
        FreeConsole();
        // Child processes inherit the ignoring, so a producer started later would be deaf to
        // Ctrl-C if it stayed on.
        SetConsoleCtrlHandler(nullptr, FALSE);
    }
    SetStdHandle(STD_OUTPUT_HANDLE, out);
    SetStdHandle(STD_ERROR_HANDLE, err);
    SetStdHandle(STD_INPUT_HANDLE, in);
    return sent;
}

TEST(ProducerExe, CtrlCClosesTheFeedInOrder) {
    VcamTest::ChildProcess producer;
    // A console of its own keeps the Ctrl-C away from whatever shares the test's console. No limit
    // is given, so the key press is what ends the run.
    ASSERT_TRUE(producer.Start(Producer(), L"--size 64x32 --interval 100000", false, CREATE_NEW_CONSOLE));
    ReadOnlyFeed feed;
    ASSERT_TRUE(feed.OpenWithin(10000));
    ASSERT_TRUE(feed.StateWithin(VCAM_STATE_RUNNING, 5000));
    ASSERT_TRUE(PressCtrlC(producer.pid())) << GetLastError();
    // An interrupted run has its own exit code, yet closes the feed just as a finished one does.
    EXPECT_EQ(producer.Wait(10000), kExitInterrupted) << producer.Output();
    EXPECT_EQ(feed.State(), VCAM_STATE_CLOSED);
}

}  // namespace
