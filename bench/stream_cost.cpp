// stream_cost: what one stream of the camera costs, measured with the real DLL in Wine's (or
// Windows') filter graph. The DLL is loaded from the distribution folder with LoadLibrary and its
// class factory (no registration), its pin is connected to a sink of our own, and for each picture
// source (the placeholder; an in-process producer publishing stamped 1280x720 frames) it measures
//  - the CPU time of the camera's worker thread per delivered frame, against memcpy of one output
//    frame and the bare scaler on the same frame in this run,
//  - the pacing of the delivered samples: intervals of their start times and of their arrival,
//  - the latency from the producer's publish to the sample's arrival in the sink's Receive.
//
//   stream_cost [--seconds S] [--warmup S] [--source placeholder|producer|both] [--dll PATH]
#include <windows.h>
#include <dshow.h>
#include <tlhelp32.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "bench/frame_stamp.h"
#include "bench/sample_statistics.h"
#include "bench/stamped_publisher.h"
#include "camera/frame_scaler.h"
#include "camera/system_clock.h"
#include "tests/support/camera_graph.h"

namespace {

constexpr int32_t kProducerWidth = 1280, kProducerHeight = 720;
constexpr int64_t kNominalInterval = 333333;
constexpr GUID kNv12 = {0x3231564E, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};

struct Options {
    double seconds = 60;
    double warmup = 2;
    bool placeholder = true, producer = true;
    std::wstring dll;
};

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

std::set<DWORD> ThreadsOfThisProcess() {
    std::set<DWORD> ids;
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return ids;
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry))
        if (entry.th32OwnerProcessID == GetCurrentProcessId()) ids.insert(entry.th32ThreadID);
    CloseHandle(snapshot);
    return ids;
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

struct Baselines {
    double memcpyFrame = 0;   // memcpy of one 1920x1080 NV12 frame
    double scaleFrame = 0;    // ScaleFrame 1280x720 -> 1920x1080 NV12
    double pacing = 0;        // CPU of waiting for one frame's deadline as the worker does
};

// CPU time per frame of a thread that only waits for 30 fps deadlines with the camera's SleepUntil.
double PacingCpuPerFrame(int frames) {
    struct Pacer {
        int frames;
        CpuTime used;
        static DWORD WINAPI Run(void* self) {
            auto* pacer = static_cast<Pacer*>(self);
            SystemPacingClock clock;
            uint64_t deadline = ClockNow();
            for (int i = 0; i < pacer->frames; ++i) SleepUntil(deadline += kNominalInterval, clock);
            // Read before the thread ends: Wine has no times for a thread that has exited.
            ThreadCpu(GetCurrentThread(), pacer->used);
            return 0;
        }
    } pacer{frames, {}};
    const HANDLE thread = CreateThread(nullptr, 0, Pacer::Run, &pacer, 0, nullptr);
    if (!thread) return 0;
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    return double(pacer.used.user + pacer.used.kernel) / frames;
}

Baselines MeasureBaselines() {
    const size_t target = size_t(1920) * 1080 * 3 / 2;
    std::vector<uint8_t> from(target, 100), to(target), source(size_t(kProducerWidth) * kProducerHeight * 3 / 2, 90);
    Baselines b;
    b.memcpyFrame = MeanTime([&] { std::memcpy(to.data(), from.data(), target); });
    const ScaleSpec spec =
        ScaleSpec::For(ScaleMode::Nv12).WithSource({kProducerWidth, kProducerHeight}).WithTarget({1920, 1080});
    b.scaleFrame = MeanTime([&] { ScaleFrame(spec, to.data(), source.data()); });
    b.pacing = PacingCpuPerFrame(150);
    return b;
}

struct Arrival {
    int64_t ticks = 0;                    // performance counter at Receive
    REFERENCE_TIME start = 0, stop = 0;   // the sample's times
    bool hasTimes = false;
    bool stamped = false;
    FrameStamp stamp;
};

struct RunResult {
    bool ok = false;
    std::string error;
    LONG width = 0, height = 0;
    GUID subtype{};
    std::vector<Arrival> arrivals;
    double windowSeconds = 0;
    CpuTime cpu;  // the worker's, over the window
    uint32_t published = 0;
};

RunResult Fail(RunResult r, const std::string& error) {
    r.error = error;
    return r;
}

RunResult MeasureStream(CameraDll& dll, bool withProducer, const Options& options) {
    RunResult result;
    const std::set<DWORD> before = ThreadsOfThisProcess();
    ComPtr<IBaseFilter> camera = CreateCamera(dll);
    if (!camera) return Fail(result, "the DLL's class factory gave no camera");
    const std::set<DWORD> after = ThreadsOfThisProcess();
    std::vector<DWORD> started;
    for (DWORD id : after)
        if (!before.count(id)) started.push_back(id);
    if (started.size() != 1)
        return Fail(result, "creating the camera started " + std::to_string(started.size()) +
                                " threads; the worker cannot be told apart");
    const HANDLE worker = OpenThread(THREAD_QUERY_INFORMATION, FALSE, started[0]);
    if (!worker) return Fail(result, "cannot open the camera's worker thread");

    // The producer starts after the camera exists, so the pin keeps its default 1920x1080 format and
    // the camera scales the producer's 1280x720 frames.
    StampedPublisher publisher(kProducerWidth, kProducerHeight, kNominalInterval);
    if (withProducer) {
        const int started = publisher.Start();
        if (started != VCAM_FEED_OK) {
            CloseHandle(worker);
            return Fail(result, std::string("cannot publish: ") + vcam_feed_result_text(started));
        }
    }

    result.arrivals.reserve(size_t((options.seconds + 1) * 1e7 / kNominalInterval * 2) + 64);
    std::atomic<bool> recording{false};
    {
        CameraGraph graph(camera);
        camera.Reset();
        if (!graph.Ready() || graph.Connect() != S_OK) {
            CloseHandle(worker);
            return Fail(result, "the camera did not connect to the sink");
        }
        AM_MEDIA_TYPE type{};
        if (graph.Output()->ConnectionMediaType(&type) == S_OK && type.formattype == FORMAT_VideoInfo &&
            type.cbFormat >= sizeof(VIDEOINFOHEADER)) {
            const auto* info = reinterpret_cast<const VIDEOINFOHEADER*>(type.pbFormat);
            result.width = info->bmiHeader.biWidth;
            result.height = info->bmiHeader.biHeight;
            result.subtype = type.subtype;
        }
        if (type.cbFormat) CoTaskMemFree(type.pbFormat);
        if (type.pUnk) type.pUnk->Release();

        const LONG width = result.width, height = result.height;
        std::vector<Arrival>& arrivals = result.arrivals;
        graph.Sink().onReceive = [&, width, height](IMediaSample* sample) {
            if (!recording.load(std::memory_order_acquire) || arrivals.size() == arrivals.capacity()) return;
            Arrival a;
            a.ticks = Ticks();
            a.hasTimes = SUCCEEDED(sample->GetTime(&a.start, &a.stop));
            BYTE* data = nullptr;
            if (SUCCEEDED(sample->GetPointer(&data)) && data && sample->GetActualDataLength() >= width * height)
                a.stamped = ReadFrameStamp(data, width, height, kProducerWidth, kProducerHeight, a.stamp);
            arrivals.push_back(a);
        };
        if (graph.Run() != S_OK) {
            CloseHandle(worker);
            return Fail(result, "the graph did not run");
        }
        Sleep(DWORD(options.warmup * 1000));
        CpuTime first, last;
        ThreadCpu(worker, first);
        const int64_t windowStart = Ticks();
        recording = true;
        Sleep(DWORD(options.seconds * 1000));
        recording = false;
        const int64_t windowEnd = Ticks();
        const bool measured = ThreadCpu(worker, last);
        graph.Stop();
        graph.Sink().onReceive = nullptr;
        result.published = publisher.Published();
        result.windowSeconds = double(windowEnd - windowStart) / TicksPer100ns() / 1e7;
        result.cpu = CpuTime{last.user - first.user, last.kernel - first.kernel};
        if (!measured) {
            CloseHandle(worker);
            return Fail(result, "GetThreadTimes failed on the camera's worker thread");
        }
    }
    CloseHandle(worker);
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

void Report(const char* source, const RunResult& r, const Baselines& baselines, bool withProducer) {
    std::printf("\n%s\n", source);
    if (!r.ok) {
        std::printf("  FAILED: %s\n", r.error.c_str());
        return;
    }
    const size_t frames = r.arrivals.size();
    std::printf("  pin format                   %s %ldx%ld\n", r.subtype == kNv12 ? "NV12" : "(not NV12)", r.width,
                r.height);
    std::printf("  frames delivered             %zu in %.1f s (%.2f fps)\n", frames, r.windowSeconds,
                double(frames) / r.windowSeconds);
    if (frames < 2) return;
    const double cpu = double(r.cpu.user + r.cpu.kernel) / double(frames);
    std::printf("  worker CPU per frame         %.3f ms (user %.3f, kernel %.3f); %.1f%% of one core\n", Ms(cpu),
                Ms(double(r.cpu.user) / frames), Ms(double(r.cpu.kernel) / frames),
                100.0 * double(r.cpu.user + r.cpu.kernel) / (r.windowSeconds * 1e7));
    std::printf("    against this run's         memcpy of the frame %.3f ms (%.2fx)", Ms(baselines.memcpyFrame),
                cpu / baselines.memcpyFrame);
    if (withProducer)
        std::printf(", ScaleFrame 1280x720 -> 1920x1080 alone %.3f ms (%.2fx)", Ms(baselines.scaleFrame),
                    cpu / baselines.scaleFrame);
    std::printf(",\n                               waiting for 150 deadlines with SleepUntil alone %.3f ms (%.2fx)\n",
                Ms(baselines.pacing), cpu / baselines.pacing);

    std::vector<double> starts, arrivalsAt;
    const double per100ns = TicksPer100ns();
    for (const Arrival& a : r.arrivals) {
        if (a.hasTimes) starts.push_back(double(a.start));
        arrivalsAt.push_back(double(a.ticks) / per100ns);
    }
    PrintIntervals("sample start-time intervals", starts);
    PrintIntervals("arrival intervals", arrivalsAt);
    if (!withProducer) return;

    std::vector<double> latencies;
    size_t unstamped = 0, repeated = 0, skipped = 0;
    uint32_t previous = 0;
    for (const Arrival& a : r.arrivals) {
        if (!a.stamped) {
            ++unstamped;
            continue;
        }
        latencies.push_back((double(a.ticks) - double(a.stamp.ticks)) / per100ns);
        if (previous != 0) {
            if (a.stamp.sequence == previous) ++repeated;
            else if (a.stamp.sequence > previous + 1) skipped += a.stamp.sequence - previous - 1;
        }
        previous = a.stamp.sequence;
    }
    const SeriesSummary latency = Summarize(latencies);
    std::printf("  latency publish -> Receive   min %.3f ms, mean %.3f ms, p50 %.3f ms, p99 %.3f ms, max %.3f ms\n",
                Ms(latency.min), Ms(latency.mean), Ms(latency.p50), Ms(latency.p99), Ms(latency.max));
    std::printf("  producer frames              %u published; in the window %zu delivered again, %zu never "
                "delivered, %zu samples without a readable stamp\n",
                r.published, repeated, skipped, unstamped);
}

bool ParseOptions(int argc, wchar_t** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::wstring arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == L"--seconds" && hasValue) options.seconds = _wtof(argv[++i]);
        else if (arg == L"--warmup" && hasValue) options.warmup = _wtof(argv[++i]);
        else if (arg == L"--dll" && hasValue) options.dll = argv[++i];
        else if (arg == L"--source" && hasValue) {
            const std::wstring source = argv[++i];
            options.placeholder = source == L"placeholder" || source == L"both";
            options.producer = source == L"producer" || source == L"both";
            if (!options.placeholder && !options.producer) return false;
        } else return false;
    }
    return options.seconds > 0 && options.warmup >= 0;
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
        std::fprintf(stderr, "usage: stream_cost [--seconds S] [--warmup S] [--source placeholder|producer|both] "
                             "[--dll PATH]\n");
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
    const char* wine = WineVersion();
    std::printf("VostrelanVirtualCamera stream cost: %d-bit, %s%s, %.0f s per source after %.0f s of warm-up\n",
                int(sizeof(void*) * 8), wine ? "Wine " : "Windows", wine ? wine : "", options.seconds,
                options.warmup);
    std::printf("DLL %ls\n", dll.FileName().c_str());
    const Baselines baselines = MeasureBaselines();

    bool ok = true;
    if (options.placeholder) {
        const RunResult r = MeasureStream(dll, false, options);
        Report("placeholder (no producer) -> NV12 1920x1080 at 333333", r, baselines, false);
        ok = ok && r.ok;
    }
    if (options.producer) {
        const RunResult r = MeasureStream(dll, true, options);
        Report("producer NV12 1280x720 at 333333 (in this process) -> NV12 1920x1080 at 333333", r, baselines, true);
        ok = ok && r.ok;
    }
    timeEndPeriod(1);
    return ok ? 0 : 1;
}
