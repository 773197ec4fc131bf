// stream_cost: what one stream of the camera costs, measured with the real DLL under Wine (or
// Windows), in both cameras: the DirectShow filter in the platform's filter graph, its pin
// connected to a sink of our own, and (64-bit) the Media Foundation source driven as the Frame
// Server drives it (bench/measured_stream.h). The DLL is loaded from the distribution folder with
// LoadLibrary and its class factories (no registration), and for each camera and picture source
// (the placeholder; an in-process producer publishing stamped 1280x720 frames) it measures
//  - the CPU time of the camera's threads (the filter's worker; the source's work queue) per
//    delivered frame, against memcpy of one output frame and the bare scaler on the same frame in
//    this run, each on cached data, on cold data and at the stream's pace,
//  - the pacing of the delivered samples: intervals of their start times and of their arrival,
//  - the latency from the producer's publish to the sample's arrival (the sink's Receive; the
//    stream's sample event),
//  - the same latency, and the producer frames delivered twice or never, with the producer started
//    at each of a set of phases against the camera's deliveries (--phases, in ms),
//  - each of those with the producer publishing with the feed's publish signal, as the library
//    does, and without it, as a producer of an earlier library, which the camera paces with its
//    phase lock (--publish),
// and, as a baseline, how accurately and at what CPU cost the camera's ways of waiting (its
// high-resolution timer under several rules for its lead, with and without the phase lock's two
// probes, and the sleeping fallback) keep 30 fps deadlines on their own. --load N runs N threads
// of its own that copy memory all along (baselines included), for figures under load; the
// machine's load average is printed where the system shows it (Wine: /proc/loadavg).
//
//   stream_cost [--seconds S] [--warmup S] [--source placeholder|producer|both|none]
//               [--phases MS,MS,...|none] [--camera directshow|mediafoundation|both] [--dll PATH]
//               [--publish signal|phaselock|both] [--load N]
#include <windows.h>
#include <mmsystem.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "bench/frame_stamp.h"
#include "bench/measured_stream.h"
#include "bench/sample_statistics.h"
#include "bench/stamped_publisher.h"
#include "kernels/frame_scaler.h"
#include "camera/system_clock.h"
#include "tests/support/camera_dll.h"
#include "tests/support/com_apartment.h"

namespace {

constexpr int32_t kProducerWidth = 1280, kProducerHeight = 720;
constexpr int64_t kNominalInterval = 333333;

struct Options {
    double seconds = 60;
    double warmup = 2;
    bool placeholder = true, producer = true;
    std::vector<double> phases{0, 8, 16, 24, 32};  // ms after a camera delivery
    bool directShow = true, mediaFoundation = true;
    bool signal = true, phaseLock = true;  // how the producer publishes: with the signal, without
    int load = 0;                          // busy threads of the benchmark's own
    std::wstring dll;
};

// The producer's ways of publishing that a run measures: with the feed's publish signal, and
// without it (the camera's phase lock).
std::vector<bool> Publishing(const Options& options) {
    std::vector<bool> ways;
    if (options.signal) ways.push_back(true);
    if (options.phaseLock) ways.push_back(false);
    return ways;
}
const char* PublishingName(bool signal) { return signal ? "signal" : "phase lock"; }

using StreamMaker = std::unique_ptr<MeasuredStream> (*)(CameraDll&);

// A producer started at a phase has this long, at least, to be locked to before the window.
constexpr double kPhaseWarmupSeconds = 5;

int64_t Ticks() {
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return t.QuadPart;
}

double TicksPer100ns() {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return double(f.QuadPart) / 1e7;
}

// User and kernel time of a thread, 100 ns units.
struct CpuTime {
    int64_t user = 0, kernel = 0;
};
int64_t FromFileTime(const FILETIME& t) { return int64_t((uint64_t(t.dwHighDateTime) << 32) | t.dwLowDateTime); }
bool ThreadCpu(HANDLE thread, CpuTime& time) {
    FILETIME created, exited, kernel, user;
    if (!GetThreadTimes(thread, &created, &exited, &kernel, &user)) return false;
    time.user = FromFileTime(user);
    time.kernel = FromFileTime(kernel);
    return true;
}
// The sum over threads; false when one cannot be read.
bool ThreadsCpu(const std::vector<HANDLE>& threads, CpuTime& time) {
    time = CpuTime{};
    for (HANDLE thread : threads) {
        CpuTime one;
        if (!ThreadCpu(thread, one)) return false;
        time.user += one.user;
        time.kernel += one.kernel;
    }
    return true;
}

// The camera's DLL in dist\<arch>\ of the first parent folder of this program that has one.
std::wstring DefaultDllPath() {
    const wchar_t* arch = sizeof(void*) == 8 ? L"x64" : L"x86";
    std::wstring folder = VcamTest::BesideThisProgram(L"");
    for (int up = 0; up < 6 && !folder.empty(); ++up) {
        const std::wstring candidate = folder + L"dist\\" + arch + L"\\VostrelanVirtualCamera.dll";
        if (GetFileAttributesW(candidate.c_str()) != INVALID_FILE_ATTRIBUTES) return candidate;
        folder.pop_back();
        const size_t slash = folder.find_last_of(L"\\/");
        if (slash == std::wstring::npos) break;
        folder.resize(slash + 1);
    }
    return L"";
}

// Mean wall time of one call of `work`, in 100 ns units, over about a quarter of a second.
template <typename Work>
double MeanTime(Work&& work) {
    const double per100ns = TicksPer100ns();
    for (int i = 0; i < 10; ++i) work();
    int calls = 0;
    const int64_t start = Ticks();
    int64_t now = start;
    while (now - start < int64_t(2.5e6 * per100ns) || calls < 20) {
        work();
        ++calls;
        now = Ticks();
    }
    return double(now - start) / per100ns / calls;
}

// How one way of waiting keeps 30 fps deadlines alone: its CPU per frame and the intervals of its
// wake-ups.
struct PacingBaseline {
    double cpu = 0;  // 100 ns per frame
    SeriesSummary interval, deviation, lateness;
    bool timer = false;  // whether the clock had its timer
};

// One way of waiting: the clock's wait, the rule of its timer's lead, and whether the two looks
// at a producer's counter before each deadline (the phase lock's) are waited for as well.
struct PacingWay {
    const char* name;
    ClockWait wait;
    TimerLead lead;
    bool probes = false;
};

const PacingWay kPacingWays[] = {
    {"sleeping: Sleep, then yields", ClockWait::Sleep, TimerLead()},
    {"timer, the camera's lead", ClockWait::Timer, TimerLead()},
    {"timer, lead p98 within 0.1-2 ms", ClockWait::Timer, TimerLead(1000, 20000, 49)},
    {"timer, lead p90 within 0.1-2 ms", ClockWait::Timer, TimerLead(1000, 20000, 9)},
    {"timer, lead p90 within 0.1-0.5 ms", ClockWait::Timer, TimerLead(1000, 5000, 9)},
    {"timer, no lead (no yield)", ClockWait::Timer, TimerLead(0, 0, 49)},
    {"timer, the camera's lead, two probes", ClockWait::Timer, TimerLead(), true},
};
constexpr size_t kCamerasWait = 1, kCamerasWaitWithProbes = 6;
constexpr size_t kPacingWayCount = sizeof kPacingWays / sizeof kPacingWays[0];

// The bare work of a frame, each measured twice: on data in the caches (the same buffers every
// time), and cold, on data that no cache holds (a source written by another core, as the
// producer's frames and the placeholder last read a frame ago come; a sample buffer last written
// frames ago, as the allocator's come round), which is what the camera's worker meets.
// And a third time at the stream's pace: once per 30 fps deadline, waited for as the camera waits,
// from one source into one destination (Wine's allocator hands the sink's last buffer back first),
// the scaler's source written by another thread 3 ms before each deadline as a producer's frame
// is: the same work in the caches' state that the worker's own frames meet, without the stream.
struct Baselines {
    double memcpyFrame = 0, memcpyColdFrame = 0, memcpyPacedFrame = 0;  // memcpy of one 1920x1080 NV12 frame
    double scaleFrame = 0, scaleColdFrame = 0, scalePacedFrame = 0;     // ScaleFrame 1280x720 -> 1920x1080 NV12
    PacingBaseline pacing[kPacingWayCount];
};

// A thread that only waits for `frames` 30 fps deadlines with the camera's SleepUntil (and, with
// probes, the camera's two SleepAbout before each).
PacingBaseline MeasurePacing(const PacingWay& way, int frames) {
    struct Pacer {
        const PacingWay& way;
        int frames;
        CpuTime used;
        bool timer = false;
        std::vector<double> wakes, late;
        static DWORD WINAPI Run(void* self) {
            auto* pacer = static_cast<Pacer*>(self);
            SystemPacingClock clock(nullptr, pacer->way.wait);
            clock.lead = pacer->way.lead;
            pacer->timer = clock.HasTimer();
            uint64_t deadline = ClockNow();
            CpuTime first;
            ThreadCpu(GetCurrentThread(), first);
            for (int i = 0; i < pacer->frames; ++i) {
                deadline += kNominalInterval;
                if (pacer->way.probes) {
                    SleepAbout(deadline - 30000, clock);
                    SleepAbout(deadline - 15000, clock);
                }
                SleepUntil(deadline, clock);
                const uint64_t now = ClockNow();
                pacer->wakes.push_back(double(now));
                pacer->late.push_back(double(now - deadline));
            }
            // Read before the thread ends: Wine has no times for a thread that has exited.
            ThreadCpu(GetCurrentThread(), pacer->used);
            pacer->used.user -= first.user;
            pacer->used.kernel -= first.kernel;
            return 0;
        }
    } pacer{way, frames, {}, false, {}, {}};
    pacer.wakes.reserve(size_t(frames));
    pacer.late.reserve(size_t(frames));
    PacingBaseline b;
    const HANDLE thread = CreateThread(nullptr, 0, Pacer::Run, &pacer, 0, nullptr);
    if (!thread) return b;
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    b.cpu = double(pacer.used.user + pacer.used.kernel) / frames;
    const std::vector<double> intervals = Intervals(pacer.wakes);
    b.interval = Summarize(intervals);
    b.deviation = Summarize(Deviations(intervals, double(kNominalInterval)));
    b.lateness = Summarize(pacer.late);
    b.timer = pacer.timer;
    return b;
}

// The mean wall time of `work` done once per 30 fps deadline over `frames` deadlines, on a thread
// that waits for each as the camera does; `prepare`, when given, runs on a second thread of its own
// kProducerLead before each deadline (a producer writing its frame). 0 when a thread cannot start.
constexpr uint64_t kProducerLead = 30000;  // 3 ms
double PacedTime(int frames, const std::function<void()>& work, const std::function<void()>& prepare = {}) {
    struct Paced {
        int frames;
        const std::function<void()>& work;
        const std::function<void()>& prepare;
        uint64_t first = 0;
        double total = 0;
        static DWORD WINAPI Measure(void* self) {
            auto* paced = static_cast<Paced*>(self);
            SystemPacingClock clock;
            const double per100ns = TicksPer100ns();
            for (int i = 0; i < paced->frames; ++i) {
                SleepUntil(paced->first + uint64_t(i) * kNominalInterval, clock);
                const int64_t start = Ticks();
                paced->work();
                paced->total += double(Ticks() - start) / per100ns;
            }
            return 0;
        }
        static DWORD WINAPI Write(void* self) {
            auto* paced = static_cast<Paced*>(self);
            SystemPacingClock clock;
            for (int i = 0; i < paced->frames; ++i) {
                SleepUntil(paced->first + uint64_t(i) * kNominalInterval - kProducerLead, clock);
                paced->prepare();
            }
            return 0;
        }
    } paced{frames, work, prepare};
    paced.first = ClockNow() + 2 * kNominalInterval;
    HANDLE threads[2] = {};
    DWORD started = 0;
    if ((threads[started] = CreateThread(nullptr, 0, Paced::Measure, &paced, 0, nullptr)) != nullptr) ++started;
    if (started == 1 && prepare &&
        (threads[started] = CreateThread(nullptr, 0, Paced::Write, &paced, 0, nullptr)) != nullptr)
        ++started;
    // Every thread that started is waited for, even after a failure: they use this frame's state.
    if (started) WaitForMultipleObjects(started, threads, TRUE, INFINITE);
    for (DWORD i = 0; i < started; ++i) CloseHandle(threads[i]);
    return started == (prepare ? 2u : 1u) ? paced.total / frames : 0;
}

Baselines MeasureBaselines(int pacingFrames) {
    const size_t target = size_t(1920) * 1080 * 3 / 2;
    const size_t sourceBytes = size_t(kProducerWidth) * kProducerHeight * 3 / 2;
    std::vector<uint8_t> from(target, 100), to(target), source(sourceBytes, 90);
    Baselines b;
    b.memcpyFrame = MeanTime([&] { std::memcpy(to.data(), from.data(), target); });
    const ScaleSpec spec =
        ScaleSpec::For(ScaleMode::Nv12).WithSource({kProducerWidth, kProducerHeight}).WithTarget({1920, 1080});
    b.scaleFrame = MeanTime([&] { ScaleFrame(spec, to.data(), source.data()); });
    // Cold: 24 sources and 24 destinations in turn (150 MB, more than any cache of this machine's),
    // each last touched 23 frames ago.
    constexpr size_t kColdFrames = 24;
    std::vector<std::vector<uint8_t>> coldSources(kColdFrames, std::vector<uint8_t>(target, 90));
    std::vector<std::vector<uint8_t>> coldTargets(kColdFrames, std::vector<uint8_t>(target, 1));
    size_t next = 0;
    b.memcpyColdFrame = MeanTime([&] {
        std::memcpy(coldTargets[next].data(), coldSources[next].data(), target);
        next = (next + 1) % kColdFrames;
    });
    b.scaleColdFrame = MeanTime([&] {
        ScaleFrame(spec, coldTargets[next].data(), coldSources[next].data());
        next = (next + 1) % kColdFrames;
    });
    // Paced: the prepared placeholder frame into the one sample buffer; a producer's frame, just
    // written by another thread, scaled into it.
    coldSources.clear();
    coldTargets.clear();
    b.memcpyPacedFrame = PacedTime(pacingFrames, [&] { std::memcpy(to.data(), from.data(), target); });
    std::vector<uint8_t> written(sourceBytes, 80);
    uint8_t shade = 0;
    b.scalePacedFrame = PacedTime(
        pacingFrames, [&] { ScaleFrame(spec, to.data(), written.data()); },
        [&] { std::memset(written.data(), 16 + (shade++ & 63), sourceBytes); });
    for (size_t i = 0; i < kPacingWayCount; ++i) b.pacing[i] = MeasurePacing(kPacingWays[i], pacingFrames);
    return b;
}

struct Arrival {
    int64_t ticks = 0;                    // performance counter at Receive
    int64_t start = 0, stop = 0;          // the sample's times (100 ns)
    bool hasTimes = false;
    bool stamped = false;
    FrameStamp stamp;
};

struct RunResult {
    bool ok = false;
    std::string error;
    const char* camera = "";
    LONG width = 0, height = 0;
    bool nv12 = false;
    size_t cameraThreads = 0;  // the threads whose CPU is counted
    std::vector<Arrival> arrivals;
    double windowSeconds = 0;
    CpuTime cpu;  // the worker's, over the window
    uint32_t published = 0;
    std::vector<int64_t> publishLateness;  // ticks, of each producer frame (index: sequence - 1)
};

RunResult Fail(RunResult r, const std::string& error) {
    r.error = error;
    return r;
}

// phase < 0: the producer, if any, starts before the stream runs (once the camera exists, so that its
// format stays the default 1920x1080 and the camera scales the producer's 1280x720 frames);
// otherwise it starts once the stream runs, its first frame `phase` ms after one of the camera's
// deliveries.
RunResult MeasureStream(CameraDll& dll, StreamMaker make, bool withProducer, const Options& options,
                        double phase = -1, bool signal = true) {
    RunResult result;
    StampedPublisher publisher(kProducerWidth, kProducerHeight, kNominalInterval, signal);  // outlives the camera
    const std::unique_ptr<MeasuredStream> stream = make(dll);
    result.camera = stream->Name();
    const std::string built = stream->Build();
    if (!built.empty()) return Fail(result, built);
    result.width = stream->Width();
    result.height = stream->Height();
    result.nv12 = stream->Nv12();
    if (withProducer && phase < 0) {
        const int started = publisher.Start();
        if (started != VCAM_FEED_OK) return Fail(result, std::string("cannot publish: ") + vcam_feed_result_text(started));
    }

    result.arrivals.reserve(size_t((options.seconds + 1) * 1e7 / kNominalInterval * 2) + 64);
    std::atomic<bool> recording{false};
    std::atomic<int64_t> lastArrival{0};
    const LONG width = result.width, height = result.height;
    std::vector<Arrival>& arrivals = result.arrivals;
    const std::string ran = stream->Run([&, width, height](const ArrivedFrame& frame) {
        lastArrival.store(frame.ticks, std::memory_order_release);
        if (!recording.load(std::memory_order_acquire) || arrivals.size() == arrivals.capacity()) return;
        Arrival a;
        a.ticks = frame.ticks;
        a.hasTimes = frame.hasTimes;
        a.start = frame.start;
        a.stop = frame.stop;
        if (frame.data && frame.length >= size_t(width) * size_t(height))
            a.stamped = ReadFrameStamp(frame.data, width, height, kProducerWidth, kProducerHeight, a.stamp);
        arrivals.push_back(a);
    });
    const auto fail = [&](const std::string& error) {
        stream->Stop();
        return Fail(result, error);
    };
    if (!ran.empty()) return fail(ran);
    for (int wait = 0; wait < 500 && lastArrival.load(std::memory_order_acquire) == 0; ++wait) Sleep(10);
    if (lastArrival.load(std::memory_order_acquire) == 0) return fail("no frame arrived");
    // Frames arrive: the camera's threads run by now.
    std::vector<HANDLE> threads;
    for (DWORD id : stream->CameraThreads())
        if (const HANDLE thread = OpenThread(THREAD_QUERY_INFORMATION, FALSE, id)) threads.push_back(thread);
    struct Closer {
        std::vector<HANDLE>& threads;
        ~Closer() {
            for (HANDLE thread : threads) CloseHandle(thread);
        }
    } closer{threads};
    result.cameraThreads = threads.size();
    if (threads.empty()) return fail("cannot open the camera's threads");

    double warmup = options.warmup;
    if (withProducer && phase >= 0) {
        // The camera delivers placeholder frames at its own phase; the producer's first frame
        // goes `phase` after one of them.
        Sleep(1000);
        const double per100ns = TicksPer100ns();
        const uint64_t delivered = uint64_t(double(lastArrival.load(std::memory_order_acquire)) / per100ns);
        uint64_t first = delivered + uint64_t(phase * 1e4);
        while (first < ClockNow() + kNominalInterval) first += kNominalInterval;
        const int started = publisher.Start(first);
        if (started != VCAM_FEED_OK) return fail(std::string("cannot publish: ") + vcam_feed_result_text(started));
        warmup = std::max(warmup, kPhaseWarmupSeconds);
    }
    Sleep(DWORD(warmup * 1000));
    CpuTime first, last;
    ThreadsCpu(threads, first);
    const int64_t windowStart = Ticks();
    recording = true;
    Sleep(DWORD(options.seconds * 1000));
    recording = false;
    const int64_t windowEnd = Ticks();
    const bool measured = ThreadsCpu(threads, last);
    stream->Stop();
    result.published = publisher.Published();
    for (uint32_t sequence = 1; sequence <= result.published; ++sequence)
        result.publishLateness.push_back(publisher.Lateness(sequence));
    result.windowSeconds = double(windowEnd - windowStart) / TicksPer100ns() / 1e7;
    result.cpu = CpuTime{last.user - first.user, last.kernel - first.kernel};
    if (!measured) return Fail(result, "GetThreadTimes failed on the camera's threads");
    result.ok = true;
    return result;
}

double Ms(double hundredNs) { return hundredNs / 1e4; }

void PrintIntervals(const char* what, const std::vector<double>& times) {
    const std::vector<double> intervals = Intervals(times);
    const SeriesSummary interval = Summarize(intervals);
    const SeriesSummary deviation = Summarize(Deviations(intervals, double(kNominalInterval)));
    std::printf("  %-28s mean %.1f (nominal %lld), p99 |deviation| %.0f (%.3f ms), max |deviation| %.0f "
                "(%.3f ms), in 100 ns\n",
                what, interval.mean, static_cast<long long>(kNominalInterval), deviation.p99, Ms(deviation.p99),
                deviation.max, Ms(deviation.max));
}

// What the stamps of the delivered samples say: the latency of each producer frame, and the
// producer frames delivered again (the same stamp twice in a row) or never (a gap in the numbers).
struct Delivered {
    SeriesSummary latency;
    size_t repeated = 0, skipped = 0, unstamped = 0;
    // Frames delivered again because the next one was published late: more than kLatePublish
    // after its time on the producer's own schedule.
    size_t repeatedAfterLatePublish = 0;
    SeriesSummary publishLateness;  // of the producer frames in the window
};

constexpr double kLatePublish = 15000;  // 1.5 ms, 100 ns units

Delivered DeliveredFrames(const RunResult& r) {
    Delivered d;
    const double per100ns = TicksPer100ns();
    std::vector<double> latencies;
    uint32_t previous = 0;
    for (const Arrival& a : r.arrivals) {
        if (!a.stamped) {
            ++d.unstamped;
            continue;
        }
        latencies.push_back((double(a.ticks) - double(a.stamp.ticks)) / per100ns);
        if (previous != 0) {
            if (a.stamp.sequence == previous) {
                ++d.repeated;
                if (previous < r.publishLateness.size() &&
                    double(r.publishLateness[previous]) > kLatePublish)  // frame previous + 1
                    ++d.repeatedAfterLatePublish;
            } else if (a.stamp.sequence > previous + 1) d.skipped += a.stamp.sequence - previous - 1;
        }
        previous = a.stamp.sequence;
    }
    d.latency = Summarize(latencies);
    std::vector<double> lateness;
    const uint32_t first = r.arrivals.empty() || !r.arrivals.front().stamped ? 1 : r.arrivals.front().stamp.sequence;
    for (uint32_t sequence = first; sequence <= previous && sequence <= r.publishLateness.size(); ++sequence)
        lateness.push_back(double(r.publishLateness[sequence - 1]));
    d.publishLateness = Summarize(lateness);
    return d;
}

// signal: whether the producer publishes with the publish signal, which the camera waits on
// instead of looking at the counter twice before each deadline.
void Report(const char* source, const RunResult& r, const Baselines& baselines, bool withProducer,
            bool signal = false) {
    std::printf("\n%s: %s\n", r.camera, source);
    if (!r.ok) {
        std::printf("  FAILED: %s\n", r.error.c_str());
        return;
    }
    const size_t frames = r.arrivals.size();
    std::printf("  stream format                %s %ldx%ld\n", r.nv12 ? "NV12" : "(not NV12)", r.width, r.height);
    std::printf("  frames delivered             %zu in %.1f s (%.2f fps)\n", frames, r.windowSeconds,
                double(frames) / r.windowSeconds);
    if (frames < 2) return;
    const double cpu = double(r.cpu.user + r.cpu.kernel) / double(frames);
    std::printf("  camera CPU per frame         %.3f ms (user %.3f, kernel %.3f; %zu thread%s); %.1f%% of one core\n",
                Ms(cpu), Ms(double(r.cpu.user) / frames), Ms(double(r.cpu.kernel) / frames), r.cameraThreads,
                r.cameraThreads == 1 ? "" : "s", 100.0 * double(r.cpu.user + r.cpu.kernel) / (r.windowSeconds * 1e7));
    std::printf("    against this run's         memcpy of the frame, at the stream's pace %.3f ms (%.2fx), cold %.3f ms "
                "(%.2fx), cached %.3f ms (%.2fx)",
                Ms(baselines.memcpyPacedFrame), cpu / baselines.memcpyPacedFrame, Ms(baselines.memcpyColdFrame),
                cpu / baselines.memcpyColdFrame, Ms(baselines.memcpyFrame), cpu / baselines.memcpyFrame);
    if (withProducer)
        std::printf(",\n                               ScaleFrame 1280x720 -> 1920x1080 alone, at the stream's pace %.3f "
                    "ms (%.2fx), cold %.3f ms (%.2fx), cached %.3f ms (%.2fx)",
                    Ms(baselines.scalePacedFrame), cpu / baselines.scalePacedFrame, Ms(baselines.scaleColdFrame),
                    cpu / baselines.scaleColdFrame, Ms(baselines.scaleFrame), cpu / baselines.scaleFrame);
    const bool probes = withProducer && !signal;
    const PacingBaseline& waiting = baselines.pacing[probes ? kCamerasWaitWithProbes : kCamerasWait];
    // Wine counts thread times in 10 ms ticks: a wait that used less than one over its 150 frames
    // shows 0, and has no ratio.
    std::printf(",\n                               waiting alone as the camera does %s %.3f ms",
                probes ? "(with the probes)" : "(timer)", Ms(waiting.cpu));
    if (waiting.cpu > 0) std::printf(" (%.2fx)", cpu / waiting.cpu);
    std::printf("\n");
    std::vector<double> starts, arrivalsAt;
    const double per100ns = TicksPer100ns();
    for (const Arrival& a : r.arrivals) {
        if (a.hasTimes) starts.push_back(double(a.start));
        arrivalsAt.push_back(double(a.ticks) / per100ns);
    }
    PrintIntervals("sample start-time intervals", starts);
    PrintIntervals("arrival intervals", arrivalsAt);
    if (!withProducer) return;

    const Delivered d = DeliveredFrames(r);
    std::printf("  latency publish -> arrival   min %.3f ms, mean %.3f ms, p50 %.3f ms, p99 %.3f ms, max %.3f ms\n",
                Ms(d.latency.min), Ms(d.latency.mean), Ms(d.latency.p50), Ms(d.latency.p99), Ms(d.latency.max));
    std::printf("  producer frames              %u published; in the window %zu delivered again, %zu never "
                "delivered, %zu samples without a readable stamp\n",
                r.published, d.repeated, d.skipped, d.unstamped);
}

void ReportPacing(const char* what, const PacingBaseline& b) {
    std::printf("  %-38s CPU per frame %.3f ms; wake-up intervals mean %.1f, p99 |deviation| %.3f ms, "
                "max %.3f ms; lateness p50 %.3f ms, p99 %.3f ms\n",
                what, Ms(b.cpu), b.interval.mean, Ms(b.deviation.p99), Ms(b.deviation.max), Ms(b.lateness.p50),
                Ms(b.lateness.p99));
}

void ReportPhase(double phase, bool signal, const RunResult& r) {
    if (!r.ok) {
        std::printf("  %5.1f ms  %-16s %-10s FAILED: %s\n", phase, r.camera, PublishingName(signal), r.error.c_str());
        return;
    }
    const Delivered d = DeliveredFrames(r);
    const size_t frames = r.arrivals.size();
    const double cpu = frames ? double(r.cpu.user + r.cpu.kernel) / double(frames) : 0;
    std::printf("  %5.1f ms  %-16s %-10s %5zu frames  latency p50 %6.3f  p99 %6.3f  max %6.3f ms  twice %3zu (%zu "
                "after a late publish)  never %3zu  unstamped %zu  publish lateness p99 %.3f max %.3f ms  camera CPU "
                "%.3f ms/frame\n",
                phase, r.camera, PublishingName(signal), frames, Ms(d.latency.p50), Ms(d.latency.p99), Ms(d.latency.max), d.repeated,
                d.repeatedAfterLatePublish, d.skipped, d.unstamped, Ms(d.publishLateness.p99),
                Ms(d.publishLateness.max), Ms(cpu));
}

bool ParseOptions(int argc, wchar_t** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::wstring arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == L"--seconds" && hasValue) options.seconds = _wtof(argv[++i]);
        else if (arg == L"--warmup" && hasValue) options.warmup = _wtof(argv[++i]);
        else if (arg == L"--dll" && hasValue) options.dll = argv[++i];
        else if (arg == L"--load" && hasValue) options.load = _wtoi(argv[++i]);
        else if (arg == L"--publish" && hasValue) {
            const std::wstring publish = argv[++i];
            options.signal = publish == L"signal" || publish == L"both";
            options.phaseLock = publish == L"phaselock" || publish == L"both";
            if (!options.signal && !options.phaseLock) return false;
        }
        else if (arg == L"--phases" && hasValue) {
            options.phases.clear();
            const std::wstring list = argv[++i];
            if (list == L"none") continue;
            for (size_t at = 0; at <= list.size();) {
                const size_t comma = std::min(list.find(L',', at), list.size());
                const std::wstring item = list.substr(at, comma - at);
                wchar_t* end = nullptr;
                const double phase = wcstod(item.c_str(), &end);
                if (item.empty() || *end || phase < 0) return false;
                options.phases.push_back(phase);
                at = comma + 1;
            }
        }
        else if (arg == L"--camera" && hasValue) {
            const std::wstring camera = argv[++i];
            options.directShow = camera == L"directshow" || camera == L"both";
            options.mediaFoundation = camera == L"mediafoundation" || camera == L"both";
            if (!options.directShow && !options.mediaFoundation) return false;
        } else if (arg == L"--source" && hasValue) {
            const std::wstring source = argv[++i];
            options.placeholder = source == L"placeholder" || source == L"both";
            options.producer = source == L"producer" || source == L"both";
            if (!options.placeholder && !options.producer && source != L"none") return false;
        } else return false;
    }
    return options.seconds > 0 && options.warmup >= 0 && options.load >= 0 && options.load <= 64;
}

// Threads that copy 8 MB to and fro until the object goes: load on the processors and on memory,
// as other programs make it.
class BusyLoad {
public:
    explicit BusyLoad(int threads) {
        for (int i = 0; i < threads; ++i)
            if (const HANDLE thread = CreateThread(nullptr, 0, &BusyLoad::Run, this, 0, nullptr))
                threads_.push_back(thread);
    }
    ~BusyLoad() {
        stop_ = true;
        for (HANDLE thread : threads_) {
            WaitForSingleObject(thread, INFINITE);
            CloseHandle(thread);
        }
    }
    size_t Threads() const { return threads_.size(); }

private:
    static DWORD WINAPI Run(void* self) {
        const auto* load = static_cast<BusyLoad*>(self);
        std::vector<uint8_t> a(size_t(8) << 20, 1), b(a.size());
        while (!load->stop_.load(std::memory_order_relaxed)) {
            std::memcpy(b.data(), a.data(), a.size());
            std::memcpy(a.data(), b.data(), a.size());
        }
        return 0;
    }
    std::vector<HANDLE> threads_;
    std::atomic<bool> stop_{false};
};

// The machine's load average as the system shows it (under Wine, Linux's /proc/loadavg through the
// drive that maps the root); empty where it shows none.
std::string LoadAverage() {
    char line[128] = {};
    FILE* file = std::fopen("Z:\\proc\\loadavg", "r");
    if (!file) return {};
    const bool read = std::fgets(line, sizeof line, file) != nullptr;
    std::fclose(file);
    if (!read) return {};
    std::string text(line);
    // The 1, 5 and 15 minute averages: the first three fields.
    size_t end = 0;
    for (int field = 0; field < 3 && end != std::string::npos; ++field) end = text.find(' ', end + (field ? 1 : 0));
    return text.substr(0, end);
}

const char* WineVersion() {
    using Fn = const char*(CDECL*)();
    const auto fn = reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"),
                                                                                 "wine_get_version")));
    return fn ? fn() : nullptr;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    Options options;
    if (!ParseOptions(argc, argv, options)) {
        std::fprintf(stderr, "usage: stream_cost [--seconds S] [--warmup S] [--source placeholder|producer|both|none] "
                             "[--phases MS,MS,...|none] [--camera directshow|mediafoundation|both] [--dll PATH] "
                             "[--publish signal|phaselock|both] [--load N]\n");
        return 2;
    }
    if (options.dll.empty()) options.dll = DefaultDllPath();
    if (options.dll.empty()) {
        std::fprintf(stderr, "stream_cost: no dist\\%s\\VostrelanVirtualCamera.dll above this program; give --dll\n",
                     sizeof(void*) == 8 ? "x64" : "x86");
        return 2;
    }
    VcamTest::ComApartment com;
    CameraDll dll(options.dll);
    if (!dll.Complete()) {
        std::fprintf(stderr, "stream_cost: cannot load %ls with all its exports\n", options.dll.c_str());
        return 1;
    }
    timeBeginPeriod(1);
    const BusyLoad load(options.load);
    const char* wine = WineVersion();
    std::printf("VostrelanVirtualCamera stream cost: %d-bit, %s%s, %.0f s per source after %.0f s of warm-up\n",
                int(sizeof(void*) * 8), wine ? "Wine " : "Windows", wine ? wine : "", options.seconds,
                options.warmup);
    std::printf("DLL %ls\n", dll.FileName().c_str());
    std::printf("load: %zu busy thread%s of this benchmark's; the machine's load average %s\n", load.Threads(),
                load.Threads() == 1 ? "" : "s", LoadAverage().empty() ? "(not shown here)" : LoadAverage().c_str());
    const int pacingFrames = 150;
    const Baselines baselines = MeasureBaselines(pacingFrames);
    std::printf("\nwaiting alone for %d deadlines at 333333 (no camera), one way after the other\n", pacingFrames);
    for (size_t i = 0; i < kPacingWayCount; ++i)
        ReportPacing(baselines.pacing[i].timer || kPacingWays[i].wait == ClockWait::Sleep
                         ? kPacingWays[i].name
                         : "(no timer here: sleeping)",
                     baselines.pacing[i]);

    // The cameras one after the other, the Media Foundation one where the DLL serves it.
    std::vector<StreamMaker> cameras;
    if (options.directShow) cameras.push_back(NewDirectShowStream);
    if (options.mediaFoundation && NewMediaFoundationStream(dll)) cameras.push_back(NewMediaFoundationStream);
    bool ok = !cameras.empty();
    if (options.placeholder) {
        for (StreamMaker camera : cameras) {
            const RunResult r = MeasureStream(dll, camera, false, options);
            Report("placeholder (no producer) -> NV12 1920x1080 at 333333", r, baselines, false);
            ok = ok && r.ok;
        }
    }
    if (options.producer) {
        for (bool signal : Publishing(options)) {
            for (StreamMaker camera : cameras) {
                const RunResult r = MeasureStream(dll, camera, true, options, -1, signal);
                const std::string source = std::string("producer NV12 1280x720 at 333333 (in this process, ") +
                                           (signal ? "with the publish signal" : "without the signal: phase lock") +
                                           ") -> NV12 1920x1080 at 333333";
                Report(source.c_str(), r, baselines, true, signal);
                ok = ok && r.ok;
            }
        }
    }
    if (!options.phases.empty()) {
        std::printf("\nproducer NV12 1280x720 at 333333 started at a phase after a camera delivery, %.0f s each "
                    "after %.0f s: latency publish -> arrival, producer frames delivered twice or never (a late "
                    "publish: more than 1.5 ms after its time on the producer's schedule)\n",
                    options.seconds, std::max(options.warmup, kPhaseWarmupSeconds));
        for (double phase : options.phases) {
            for (StreamMaker camera : cameras) {
                for (bool signal : Publishing(options)) {
                    const RunResult r = MeasureStream(dll, camera, true, options, phase, signal);
                    ReportPhase(phase, signal, r);
                    ok = ok && r.ok;
                }
            }
        }
    }
    const std::string after = LoadAverage();
    if (!after.empty()) std::printf("\nthe machine's load average at the end %s\n", after.c_str());
    timeEndPeriod(1);
    return ok ? 0 : 1;
}
