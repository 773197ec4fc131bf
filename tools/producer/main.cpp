// vcam-producer: feeds VostrelanVirtualCamera with a test pattern, raw NV12 frames or a still
// picture through the feed. `vcam-producer --help` lists the options.
#include <windows.h>

#include <mmsystem.h>
#include <shellapi.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "sdk/vcam_feed.h"
#include "tools/producer/frame_pacer.h"
#include "tools/producer/frame_source.h"
#include "tools/producer/producer_options.h"
#include "tools/producer/wide_text.h"

namespace {

// Shared with the console control handler, which runs on a thread of its own.
HANDLE g_stopRequested = nullptr;    // set by the handler: end the run and close the feed
HANDLE g_runFinished = nullptr;      // set by the main thread once the feed is closed
// Set before the handler is registered and cleared before the feed is closed or detached, so
// outside that span the handler finds null and leaves the feed alone. The pointer itself is
// volatile because two threads use it.
VcamFeed* volatile g_feed = nullptr;

// The event type is ignored, so Ctrl-C, Ctrl-Break and closing the console take the same path. The
// wait comes before the return because Windows ends the process once a close event's handler has
// returned.
BOOL WINAPI OnConsoleControl(DWORD) {
    SetEvent(g_stopRequested);
    // The main thread closes the feed in order. If it is stuck (a read from a pipe that does
    // not deliver), mark the feed closed from here and end the process.
    if (WaitForSingleObject(g_runFinished, 1500) != WAIT_OBJECT_0) {
        // Only the state is changed here; the main thread may still be working with the feed, so
        // it is not released.
        if (VcamFeed* feed = g_feed) vcam_feed_set_state(feed, VCAM_STATE_CLOSED);
        ExitProcess(kExitInterrupted);
    }
    // TRUE marks the event as handled. Otherwise the default handler would end the process before
    // the main thread could return its own exit code.
    return TRUE;
}

std::int64_t Now() {
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return t.QuadPart;
}

std::int64_t Frequency() {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return f.QuadPart;
}

// Waits until tick `until`; false when a stop was requested first.
bool WaitUntil(std::int64_t until, std::int64_t frequency) {
    // The division truncates to whole milliseconds: at 10,000,000 ticks per second, 163,000 ticks
    // left become a 16 ms wait. Under 1 ms the timeout is 0 and the loop spins, which lands closer
    // to the deadline than a sleep would.
    for (;;) {
        const std::int64_t left = until - Now();
        // A deadline already past still polls the event, so a producer that has fallen behind can
        // be stopped too.
        if (left <= 0) return WaitForSingleObject(g_stopRequested, 0) != WAIT_OBJECT_0;
        const std::int64_t ms = left * 1000 / frequency;
        if (WaitForSingleObject(g_stopRequested, static_cast<DWORD>(ms < 0x7FFFFFFF ? ms : 0x7FFFFFFF)) ==
            WAIT_OBJECT_0)
            return false;
    }
}

// Progress goes to standard error and is silenced by --quiet; failures go through Fail, which
// prints regardless.
void Say(const ProducerOptions& options, const std::string& line) {
    if (!options.quiet) std::fprintf(stderr, "vcam-producer: %s\n", line.c_str());
}

// Hands the code back so that a caller can report and return in one statement.
int Fail(int code, const std::string& message) {
    std::fprintf(stderr, "vcam-producer: %s\n", message.c_str());
    return code;
}

std::string SourceName(const ProducerOptions& options) {
    const std::string raw = std::string("raw ") + InputFormatName(options.inputFormat) + " frames from ";
    switch (options.source) {
    case ProducerSource::Pattern: return "the test pattern";
    case ProducerSource::File: return raw + "a file";
    case ProducerSource::Stdin: return raw + "standard input";
    case ProducerSource::Png: return "a still picture";
    }
    return "";
}

// Reads the wide command line, since main takes no arguments and narrow ones could lose characters
// of a file name. Counting from 1 skips the program name. CommandLineToArgvW returns one block, so
// a single LocalFree releases it.
std::vector<std::string> Arguments() {
    int count = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> args;
    for (int i = 1; argv && i < count; ++i) args.push_back(Utf8FromWide(argv[i]));
    if (argv) LocalFree(argv);
    return args;
}

struct RunResult {
    int exitCode = kExitDone;
    std::uint64_t published = 0;
    double seconds = 0;     // from the start to the end of the run
    double rate = 0;        // frames per second between the first and the last frame
};

// Each round fills the feed's buffer first and waits afterwards, so the time spent reading or
// drawing a frame comes out of the interval and only the publish call is left at the deadline. A
// stop request is noticed in WaitUntil, not during Fill.
RunResult Publish(VcamFeed* feed, FrameSource& source, const ProducerOptions& options) {
    RunResult run;
    const std::int64_t frequency = Frequency();
    const std::int64_t start = Now();
    FramePacer pacer(options.interval, frequency, start);
    const std::int64_t end = options.seconds
                                 ? start + static_cast<std::int64_t>(*options.seconds * frequency)
                                 : INT64_MAX;
    std::int64_t first = 0, last = 0;
    for (;;) {
        if (options.frames && run.published == *options.frames) break;
        // Tested before Fill, so no further input is consumed. The feed stays open with its last
        // frame while the loop only waits.
        if (options.freezeAfter && run.published == *options.freezeAfter) {
            Say(options, "frozen after " + std::to_string(run.published) + " frames");
            if (!WaitUntil(end, frequency)) run.exitCode = kExitInterrupted;
            break;
        }
        // The count of frames published so far doubles as the frame's number, starting at 0.
        const FillResult fill = source.Fill(vcam_feed_frame_buffer(feed), run.published);
        if (fill == FillResult::Error) {
            run.exitCode = Fail(kExitInput, source.Message());
            break;
        }
        if (fill == FillResult::End) {
            // An input may end with something to tell the user; that is progress output, not a
            // failure.
            if (!source.Message().empty()) Say(options, source.Message());
            break;
        }
        const std::int64_t due = pacer.NextDeadline();
        // Waits for whichever comes first, so a long frame interval cannot carry the run past its
        // time limit.
        if (!WaitUntil(due < end ? due : end, frequency)) {
            run.exitCode = kExitInterrupted;
            break;
        }
        // A frame due at or after the limit is dropped although its buffer is already filled.
        if (due >= end) break;
        vcam_feed_publish_buffer(feed);
        const std::int64_t published = Now();
        if (run.published++ == 0) first = published;
        last = published;
        // The pacer gets the actual publish time, not the planned one.
        pacer.Advance(published);
    }
    run.seconds = static_cast<double>(Now() - start) / static_cast<double>(frequency);
    // N frames span N-1 intervals: 31 frames with 1 s between first and last make 30 fps. A single
    // frame has no span, so the rate stays 0.
    if (run.published > 1)
        run.rate = static_cast<double>(run.published - 1) * static_cast<double>(frequency) /
                   static_cast<double>(last - first);
    return run;
}

int Run() {
    const ProducerCommandLine commandLine = ParseProducerCommandLine(Arguments());
    if (!commandLine.ok) return Fail(kExitUsage, commandLine.error + "\n(vcam-producer --help lists the options)");
    ProducerOptions options = commandLine.options;
    if (options.help) {
        std::fputs(ProducerUsage().c_str(), stdout);
        return kExitDone;
    }

    // The source is opened before the feed is created because LoadStillPicture can replace width
    // and height in the options, and the feed takes its size from them.
    std::string error;
    std::unique_ptr<FrameSource> source = OpenFrameSource(options, error);
    if (!source) return Fail(kExitInput, error);

    VcamFeed* feed = nullptr;
    const int created = vcam_feed_create(options.width, options.height, options.interval, &feed);
    if (created != VCAM_FEED_OK) {
        // Read at once, before the string work below can overwrite the thread's last error.
        const DWORD system = GetLastError();
        std::string message = std::string("cannot create the feed \"") + VCAM_FEED_NAME_A +
                              "\": " + vcam_feed_result_text(created);
        if (created == VCAM_FEED_ERROR_SYSTEM) message += " (" + SystemMessage(system) + ")";
        if (created == VCAM_FEED_ERROR_BUSY)
            message += " (stop it first; one started as administrator or by another user counts too)";
        if (created == VCAM_FEED_ERROR_NAME_TAKEN)
            message += " (end the program that made it; cameras show their placeholder until then)";
        return Fail(created == VCAM_FEED_ERROR_MEMORY || created == VCAM_FEED_ERROR_SYSTEM ||
                            created == VCAM_FEED_ERROR_BUSY || created == VCAM_FEED_ERROR_IN_USE ||
                            created == VCAM_FEED_ERROR_NAME_TAKEN
                        ? kExitFeed
                        : kExitFailure,
                    message);
    }
    if (options.state) vcam_feed_set_state(feed, *options.state);

    // Both events are manual-reset: once set they stay set, so a later wait on the same event
    // still sees it.
    g_stopRequested = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    g_runFinished = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!g_stopRequested || !g_runFinished) {
        vcam_feed_close(feed);
        return Fail(kExitFailure, "cannot create an event: " + SystemMessage(GetLastError()));
    }
    // The events and the pointer must be in place before registration, since the handler can run
    // immediately afterwards.
    g_feed = feed;
    SetConsoleCtrlHandler(OnConsoleControl, TRUE);

    char rate[32];
    // Intervals count 100 ns units, 1e7 to the second: 333333 prints as 30.000.
    std::snprintf(rate, sizeof rate, "%.3f", 1e7 / static_cast<double>(options.interval));
    Say(options, "publishing " + SourceName(options) + " at " +
                     std::to_string(options.width) + "x" + std::to_string(options.height) + ", interval " +
                     std::to_string(options.interval) + " (" + rate + " fps)");

    // Asks for 1 ms timer resolution so the waits in WaitUntil end near their deadlines; it must
    // be paired with timeEndPeriod.
    timeBeginPeriod(1);
    const RunResult run = Publish(feed, *source, options);
    timeEndPeriod(1);

    // An interrupted run closes the feed even with --no-close.
    const bool close = options.closeAtEnd || run.exitCode == kExitInterrupted;
    g_feed = nullptr;
    if (close) vcam_feed_close(feed);
    else vcam_feed_detach(feed);
    // Set only after the feed is dealt with, because it releases a waiting handler, whose return
    // may end the process.
    SetEvent(g_runFinished);

    char summary[160];
    std::snprintf(summary, sizeof summary, "published %llu frame%s in %.2f s (%.2f fps)%s",
                  static_cast<unsigned long long>(run.published), run.published == 1 ? "" : "s",
                  run.seconds,
                  run.rate,
                  close ? ", feed closed" : ", feed left open");
    Say(options, summary);
    return run.exitCode;
}

}  // namespace

int main() {
    const int code = Run();
    std::fflush(stdout);
    std::fflush(stderr);
    return code;
}
