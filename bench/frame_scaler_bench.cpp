// Frame scaler throughput against two baselines timed in the same run: memcpy of the same
// number of output bytes (what the memory system allows) and libyuv's calls for the same job
// (bench/scaler_baselines.cpp): nearest-neighbour scaling and conversion; the smooth filter
// against libyuv's kFilterBilinear and kFilterBox each; the mirror against NV12Mirror and
// ARGBMirror; fit and fill against libyuv scaling into or out of the rectangle plus SetPlane or
// ARGBRect for the bars. Prints Google Benchmark's own lines, then a table with the output bytes
// per second of each and the time ratios ours / memcpy and ours / libyuv.
// --rows=LEVEL (plain, sse2, avx2, avx512, erms) times ours with that level of row kernels instead
// of the best one. Where the processor has the AVX2 rows, the equal-size cases also time the same
// rows with streaming stores, alone and each followed by a read of the whole output as the capture
// application reads a delivered sample, and a second table gives those ratios.
//
// The best-of table leans on the least disturbed repetition of each contender; on a shared
// machine, memory-bound cases still swing by a tenth or more between runs. So every case is also
// timed in paired rounds (paired/...): each round times ours, memcpy and libyuv back to back over
// the same few frames, in an order that rotates from round to round, and the paired table gives
// the median of the rounds' ratios with its quartiles: load that comes and goes hits both sides of
// a ratio alike. --paired_rounds=N sets the number of rounds (default 41).
//
// The whole-plane copy is also timed alone (paired/copy/...), on the lengths around the string
// copy's threshold (kernels/scale_rows.h) and on frame sizes, from and to addresses at chosen
// distances from 64-byte alignment, against memcpy and libyuv's CopyPlane of the same bytes: the
// figures that choose the threshold, to be checked on any machine.
//
// libyuv chooses its rows by processor as ours are chosen, so on one machine its best rows meet
// our best. --libyuv_without=NAME,... (erms, avx512, avx2, avx, ssse3, sse2) makes it run as on a
// processor without those instructions, so that one of our levels meets libyuv's rows of the same
// instruction sets: --rows=avx2 --libyuv_without=erms,avx512 is a processor with AVX2 but without
// the fast string copy.
#include "kernels/frame_scaler.h"

#include <benchmark/benchmark.h>
#include <libyuv/convert.h>
#include <libyuv/convert_argb.h>
#include <libyuv/convert_from.h>
#include <libyuv/cpu_id.h>
#include <libyuv/planar_functions.h>
#include <libyuv/scale.h>
#include <libyuv/scale_uv.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "bench/scaler_baselines.h"
#include "kernels/scale_rows.h"

namespace {

using ScalerBench::Bytes;
using ScalerBench::Case;
using ScalerBench::Frames;
using ScalerBench::LibyuvFor;
using ScalerBench::LibyuvJob;

std::vector<Case> Cases() {
    std::vector<Case> cases;
    for (int m = 0; m < 5; ++m) {
        const ScaleMode mode = ScaleMode(m);
        cases.push_back({mode, 1920, 1080, 1920, 1080});
        cases.push_back({mode, 1280, 720, 1280, 720});
        cases.push_back({mode, 1280, 720, 1920, 1080});
        cases.push_back({mode, 1920, 1080, 1280, 720});
        cases.push_back({mode, 640, 480, 1920, 1080});
    }
    // The options: smooth against both of libyuv's filters (a box reduces to bilinear in libyuv
    // where a side shrinks to no less than half), mirrored, fitted and filled.
    const ScaleOptions smooth{ScaleAspect::Stretch, ScaleFilter::Smooth};
    const int smoothSizes[][5] = {
        {int(ScaleMode::Nv12), 1920, 1080, 1280, 720}, {int(ScaleMode::Nv12), 1280, 720, 1920, 1080},
        {int(ScaleMode::Nv12), 640, 480, 1920, 1080},  {int(ScaleMode::Nv12), 3840, 2160, 1920, 1080},
        {int(ScaleMode::Nv12), 1920, 1080, 640, 360},  {int(ScaleMode::I420), 1280, 720, 1920, 1080},
        {int(ScaleMode::Yuy2), 1920, 1080, 1280, 720}, {int(ScaleMode::Rgb32), 1920, 1080, 1280, 720},
    };
    for (const auto& z : smoothSizes) {
        for (libyuv::FilterMode against : {libyuv::kFilterBilinear, libyuv::kFilterBox}) {
            cases.push_back({ScaleMode(z[0]), z[1], z[2], z[3], z[4], smooth, against});
        }
    }
    const ScaleOptions mirror{ScaleAspect::Stretch, ScaleFilter::Nearest, true};
    for (ScaleMode mode : {ScaleMode::Nv12, ScaleMode::I420, ScaleMode::Yuy2, ScaleMode::Rgb32}) {
        cases.push_back({mode, 1920, 1080, 1920, 1080, mirror});
    }
    cases.push_back({ScaleMode::Nv12, 1920, 1080, 1280, 720, mirror});
    cases.push_back({ScaleMode::Nv12, 640, 480, 1920, 1080, {ScaleAspect::Fit}});
    cases.push_back({ScaleMode::Rgb32, 640, 480, 1920, 1080, {ScaleAspect::Fit}});
    cases.push_back({ScaleMode::Nv12, 1920, 1080, 640, 480, {ScaleAspect::Fill}});
    return cases;
}

// ---- paired rounds ----------------------------------------------------------------------

// One contender making one frame.
using Job = std::function<void()>;

// The median of a set of ratios and its quartiles.
struct Spread {
    double median = 0, low = 0, high = 0;
};

Spread SpreadOf(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const auto at = [&](double q) { return values[std::size_t(q * double(values.size() - 1) + 0.5)]; };
    return {at(0.5), at(0.25), at(0.75)};
}

struct PairedResult {
    Spread toMemcpy, toLibyuv;  // per round: time ours / time baseline
    int rounds = 0;
    int frames = 0;  // each contender's frames per round
};

// Filled by the paired/... benchmarks, printed by the reporter.
std::map<std::string, PairedResult>& PairedResults() {
    static std::map<std::string, PairedResult> results;
    return results;
}

double SecondsFor(const Job& job, int frames) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < frames; ++i) {
        job();
        benchmark::ClobberMemory();
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// `rounds` rounds of ours, memcpy and libyuv back to back, each over as many frames as take ours
// about 2 ms (long against the clock's tick, short against the changes of the machine's load),
// in an order that rotates through all six so that neither side always runs first or after the
// same neighbour.
PairedResult Paired(const Job& ours, const Job& copy, const Job& yuv, int rounds) {
    const Job* jobs[3] = {&ours, &copy, &yuv};
    for (const Job* job : jobs) SecondsFor(*job, 2);  // caches, pages and clock speed settle
    const double one = std::max(SecondsFor(ours, 1), 1e-7);
    const int frames = std::clamp(int(2e-3 / one), 1, 1000000);
    static const int kOrders[6][3] = {{0, 1, 2}, {1, 2, 0}, {2, 0, 1}, {0, 2, 1}, {2, 1, 0}, {1, 0, 2}};
    std::vector<double> toMemcpy, toLibyuv;
    for (int r = 0; r < rounds; ++r) {
        double seconds[3];
        for (int i : kOrders[r % 6]) seconds[i] = SecondsFor(*jobs[i], frames);
        toMemcpy.push_back(seconds[0] / seconds[1]);
        toLibyuv.push_back(seconds[0] / seconds[2]);
    }
    return {SpreadOf(toMemcpy), SpreadOf(toLibyuv), rounds, frames};
}

// Keeps the best time per iteration of every benchmark over its repetitions (the least
// disturbed by other work on the machine), then prints the comparison table.
class TableReporter : public benchmark::ConsoleReporter {
public:
    TableReporter() : ConsoleReporter(OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
            const std::string name = run.run_name.function_name;
            const double seconds =
                run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
            const auto it = seconds_.find(name);
            if (it == seconds_.end() || seconds < it->second) seconds_[name] = seconds;
        }
    }

    void PrintStreamingTable(const std::vector<Case>& cases) const {
        bool header = false;
        for (const Case& c : cases) {
            const std::string name = c.Name();
            const double ours = Seconds("ours/" + name), streaming = Seconds("streaming/" + name);
            const double oursRead = Seconds("ours+read/" + name), streamingRead = Seconds("streaming+read/" + name);
            if (ours <= 0 || streaming <= 0 || oursRead <= 0 || streamingRead <= 0) continue;
            if (!header) {
                std::printf("\n%-44s %16s %26s\n", "streaming stores", "streaming/ours",
                            "(streaming+read)/(ours+read)");
                header = true;
            }
            std::printf("%-44s %15.2fx %25.2fx\n", name.c_str(), streaming / ours, streamingRead / oursRead);
        }
        if (header) std::printf("(ours: cached stores; +read: then the whole output is read once)\n");
    }

    // The paired results of the cases named (each with the libyuv call it is timed against), under
    // `title`.
    void PrintPairedTable(const std::vector<std::pair<std::string, std::string>>& rows, const char* title) const {
        bool header = false;
        int rounds = 0;
        for (const auto& [name, call] : rows) {
            const auto it = PairedResults().find(name);
            if (it == PairedResults().end()) continue;
            const PairedResult& p = it->second;
            if (!header) {
                std::printf("\n%-44s %23s %23s %7s  %s\n", title, "ours/memcpy", "ours/libyuv", "frames",
                            "libyuv call");
                header = true;
            }
            const auto cell = [](const Spread& s) {
                char text[40];
                std::snprintf(text, sizeof text, "%.2fx [%.2f-%.2f]", s.median, s.low, s.high);
                return std::string(text);
            };
            std::printf("%-44s %23s %23s %7d  %s\n", name.c_str(), cell(p.toMemcpy).c_str(),
                        cell(p.toLibyuv).c_str(), p.frames, call.c_str());
            rounds = p.rounds;
        }
        if (header) {
            std::printf("(median of %d rounds' ratios [quartiles]; each round times ours, memcpy and libyuv\n"
                        " back to back over the same number of frames, in rotating order)\n", rounds);
        }
    }

    void PrintTable(const std::vector<Case>& cases) const {
        std::printf("\n%-44s %9s %9s %9s %12s %12s  %s\n", "case (output bytes/s)", "ours", "memcpy",
                    "libyuv", "ours/memcpy", "ours/libyuv", "libyuv call");
        for (const Case& c : cases) {
            const std::string name = c.Name();
            const double ours = Seconds("ours/" + name);
            const double copy = Seconds("memcpy/" + name);
            const double yuv = Seconds("libyuv/" + name);
            if (ours <= 0 || copy <= 0 || yuv <= 0) continue;
            const double bytes = double(ScaleTargetBytes(c.mode, c.dw, c.dh));
            std::printf("%-44s %8.2fG %8.2fG %8.2fG %11.2fx %11.2fx  %s\n", name.c_str(),
                        bytes / ours / 1e9, bytes / copy / 1e9, bytes / yuv / 1e9, ours / copy,
                        ours / yuv, LibyuvFor(c).name.c_str());
        }
        std::printf("(ratios are time ours / time baseline: below 1 is faster than the baseline)\n");
    }

private:
    double Seconds(const std::string& name) const {
        const auto it = seconds_.find(name);
        return it == seconds_.end() ? 0.0 : it->second;
    }
    std::map<std::string, double> seconds_;
};

// Takes `--name=VALUE` out of the arguments (Google Benchmark refuses options it does not know):
// true and the value where it is given.
bool TakeOption(int& argc, char** argv, const std::string& name, std::string& value) {
    const std::string option = name + "=";
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.compare(0, option.size(), option) != 0) continue;
        value = arg.substr(option.size());
        for (int k = i; k + 1 < argc; ++k) argv[k] = argv[k + 1];
        --argc;
        return true;
    }
    return false;
}

// Takes --rows=LEVEL out of the arguments and gives that level; false for a level this
// processor cannot run. Without the option, the level the scaler chooses by itself.
bool RowsOption(int& argc, char** argv, ScaleRows::RowLevel& chosen) {
    chosen = ScaleRows::BestRowLevel();
    std::string wanted;
    if (!TakeOption(argc, argv, "--rows", wanted)) return true;
    for (ScaleRows::RowLevel level : ScaleRows::AvailableRowLevels()) {
        if (wanted == ScaleRows::RowLevelName(level)) {
            chosen = level;
            return true;
        }
    }
    std::fprintf(stderr, "no row level %s on this processor\n", wanted.c_str());
    return false;
}

// --paired_rounds=N (at least 1; default 41); false for anything else.
bool RoundsOption(int& argc, char** argv, int& rounds) {
    rounds = 41;
    std::string value;
    if (!TakeOption(argc, argv, "--paired_rounds", value)) return true;
    char* end = nullptr;
    const long n = std::strtol(value.c_str(), &end, 10);
    if (value.empty() || *end != '\0' || n < 1 || n > 100000) {
        std::fprintf(stderr, "--paired_rounds wants a number of rounds from 1, not %s\n", value.c_str());
        return false;
    }
    rounds = int(n);
    return true;
}

// Takes --libyuv_without=NAME,... out of the arguments and masks those instruction sets out of
// libyuv's choice of rows; false for a name it does not know.
bool LibyuvWithoutOption(int& argc, char** argv) {
    std::string names;
    if (!TakeOption(argc, argv, "--libyuv_without", names)) return true;
    using namespace libyuv;
    struct Set {
        const char* name;
        int flags;
    };
    static const Set kSets[] = {
        {"erms", kCpuHasERMS},
        {"avx512", kCpuHasAVX512BW | kCpuHasAVX512VL | kCpuHasAVX512VNNI | kCpuHasAVX512VBMI | kCpuHasAVX512VBMI2 |
                       kCpuHasAVX512VBITALG | kCpuHasAVX512VPOPCNTDQ},
        {"avx2", kCpuHasAVX2},
        {"avx", kCpuHasAVX},
        {"ssse3", kCpuHasSSSE3 | kCpuHasSSE41 | kCpuHasSSE42},
        {"sse2", kCpuHasSSE2},
    };
    int without = 0;
    std::size_t start = 0;
    while (start <= names.size()) {
        const std::size_t end = std::min(names.find(',', start), names.size());
        const std::string name = names.substr(start, end - start);
        const Set* set = std::find_if(std::begin(kSets), std::end(kSets), [&](const Set& s) { return name == s.name; });
        if (set == std::end(kSets)) {
            std::fprintf(stderr, "--libyuv_without knows erms, avx512, avx2, avx, ssse3 and sse2, not %s\n", name.c_str());
            return false;
        }
        without |= set->flags;
        start = end + 1;
    }
    MaskCpuFlags(~without);
    std::printf("libyuv runs without %s\n", names.c_str());
    return true;
}

bool Available(ScaleRows::RowLevel level) {
    for (ScaleRows::RowLevel l : ScaleRows::AvailableRowLevels()) {
        if (l == level) return true;
    }
    return false;
}

// Reads every byte of the output once, as the capture application reads a delivered sample.
std::uint64_t ReadAll(const Bytes& frame) {
    std::uint64_t sum = 0;
    for (std::size_t k = 0; k + 8 <= frame.size(); k += 8) {
        std::uint64_t word;
        std::memcpy(&word, frame.data() + k, 8);
        sum += word;
    }
    return sum;
}

// The three contenders' frames. Ours runs with whatever row level is selected.
Job OursJob(const Case& c, Frames* f) {
    const ScaleSpec spec = c.Spec();
    return [spec, f] { ScaleFrame(spec, f->target.data(), f->source.data()); };
}

Job MemcpyJob(Frames* f) {
    return [f] { std::memcpy(f->target.data(), f->copySource.data(), f->target.size()); };
}

Job LibyuvJobOf(const Case& c, Frames* f) {
    const LibyuvJob job = LibyuvFor(c);
    return [c, f, job] { job.run(c, *f); };
}

// A contender's frames, the level of `level` selected on each run (the benchmarks run
// interleaved) and, with `read`, the whole output read after each frame.
void Register(const std::string& name, Frames* f, const Job& job, ScaleRows::RowLevel level, bool read,
              const std::string& label = std::string()) {
    const auto bytes = std::int64_t(f->target.size());
    benchmark::RegisterBenchmark(name.c_str(), [f, bytes, job, level, read, label](benchmark::State& state) {
        ScaleRows::SelectRowLevel(level);
        for (auto _ : state) {
            job();
            benchmark::ClobberMemory();
            if (read) benchmark::DoNotOptimize(ReadAll(f->target));
        }
        state.SetBytesProcessed(state.iterations() * bytes);
        if (!label.empty()) state.SetLabel(label);
    });
}

// The paired rounds of one case: one run that makes all its rounds.
void RegisterPaired(const std::string& name, const Job& ours, const Job& copy, const Job& yuv,
                    ScaleRows::RowLevel level, int rounds) {
    benchmark::RegisterBenchmark(("paired/" + name).c_str(), [=](benchmark::State& state) {
        ScaleRows::SelectRowLevel(level);
        for (auto _ : state) PairedResults()[name] = Paired(ours, copy, yuv, rounds);
        const PairedResult& p = PairedResults()[name];
        state.counters["ours/memcpy"] = p.toMemcpy.median;
        state.counters["ours/libyuv"] = p.toLibyuv.median;
    })->Iterations(1)->Repetitions(1);
}

// One whole-plane copy: `bytes` from a source `sourceOffset` bytes past a 64-byte boundary to a
// target `targetOffset` bytes past one. Ours is the selected level's copy row, memcpy and libyuv's
// CopyPlane (one row of the whole length, as libyuv copies a packed plane) copy the same bytes.
class PlaneCopy {
public:
    struct Case {
        std::size_t bytes, sourceOffset, targetOffset;
    };

    // Both sides of the threshold, and the planes of 720p and 1080p (NV12 luma and whole frames),
    // each at 64-byte alignment and off it.
    static std::vector<Case> Cases() {
        std::vector<Case> cases;
        const std::size_t from = ScaleRows::kStringCopyFrom;
        for (std::size_t bytes : {from / 4, from / 2, from, 2 * from, 4 * from, std::size_t(1382400), std::size_t(3110400)}) {
            cases.push_back({bytes, 0, 0});
            cases.push_back({bytes, 16, 1});
        }
        return cases;
    }
    static std::string Name(const Case& c) {
        return "copy/" + std::to_string(c.bytes) + " +" + std::to_string(c.sourceOffset) + "/+" +
               std::to_string(c.targetOffset);
    }

    explicit PlaneCopy(const Case& c) : case_(c), source_(c.bytes + 128), target_(c.bytes + 128) {
        std::mt19937 rng(7);
        for (auto& b : source_) b = std::uint8_t(rng());
    }

    void Register(ScaleRows::RowLevel level, int rounds) {
        const std::size_t bytes = case_.bytes;
        std::uint8_t* out = At(target_, case_.targetOffset);
        const std::uint8_t* in = At(source_, case_.sourceOffset);
        const Job ours = [=] { ScaleRows::Kernels().copyBytes(out, in, bytes); };
        const Job copy = [=] { std::memcpy(out, in, bytes); };
        const Job yuv = [=] { libyuv::CopyPlane(in, int(bytes), out, int(bytes), int(bytes), 1); };
        RegisterPaired(Name(case_), ours, copy, yuv, level, rounds);
    }

private:
    static std::uint8_t* At(Bytes& buffer, std::size_t offset) {
        const auto aligned = (reinterpret_cast<std::uintptr_t>(buffer.data()) + 63) & ~std::uintptr_t(63);
        return reinterpret_cast<std::uint8_t*>(aligned) + offset;
    }

    Case case_;
    Bytes source_, target_;
};

}  // namespace

int main(int argc, char** argv) {
    ScaleRows::RowLevel level;
    int rounds;
    if (!RowsOption(argc, argv, level) || !RoundsOption(argc, argv, rounds) || !LibyuvWithoutOption(argc, argv)) {
        return 1;
    }
    // Streaming stores replace only the whole-picture rows, which run at equal sizes.
    const bool streaming = Available(ScaleRows::RowLevel::Avx2Streaming);
    const std::vector<Case> cases = Cases();
    std::vector<std::unique_ptr<Frames>> frames;
    for (const Case& c : cases) {
        frames.push_back(std::make_unique<Frames>(c));
        Frames* f = frames.back().get();
        const std::string name = c.Name();
        const Job ours = OursJob(c, f);
        Register("ours/" + name, f, ours, level, false);
        if (streaming && c.EqualSize() && c.Plain() && c.mode != ScaleMode::Rgb24 && c.mode != ScaleMode::Rgb32) {
            const auto streamingLevel = ScaleRows::RowLevel::Avx2Streaming;
            Register("streaming/" + name, f, ours, streamingLevel, false);
            Register("ours+read/" + name, f, ours, level, true);
            Register("streaming+read/" + name, f, ours, streamingLevel, true);
        }
        Register("memcpy/" + name, f, MemcpyJob(f), level, false);
        Register("libyuv/" + name, f, LibyuvJobOf(c, f), level, false, LibyuvFor(c).name);
        RegisterPaired(name, ours, MemcpyJob(f), LibyuvJobOf(c, f), level, rounds);
    }
    std::vector<std::unique_ptr<PlaneCopy>> copies;
    for (const PlaneCopy::Case& c : PlaneCopy::Cases()) {
        copies.push_back(std::make_unique<PlaneCopy>(c));
        copies.back()->Register(level, rounds);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    TableReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintTable(cases);
    std::vector<std::pair<std::string, std::string>> frameRows, copyRows;
    for (const Case& c : cases) frameRows.emplace_back(c.Name(), LibyuvFor(c).name);
    for (const PlaneCopy::Case& c : PlaneCopy::Cases()) copyRows.emplace_back(PlaneCopy::Name(c), "CopyPlane");
    reporter.PrintPairedTable(frameRows, "paired rounds");
    reporter.PrintPairedTable(copyRows, "plane copy: bytes +s/+d");
    reporter.PrintStreamingTable(cases);
    benchmark::Shutdown();
    return 0;
}
