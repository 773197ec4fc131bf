// The conversions into NV12 (kernels/to_nv12.h) against libyuv's calls for the same job, timed in
// the same run: BGRA against ARGBToNV12, BGR24 against RGB24ToI420 + MergeUVPlane (this libyuv
// has no RGB24ToNV12), I420 against I420ToNV12, and NV12 with a padded source against two
// CopyPlane calls. Each case runs in paired rounds: every round times ours and libyuv back to back
// over the same frames, which one goes first alternating, and the table gives the median of the
// rounds' time ratios with its quartiles, so that load which comes and goes on a shared machine
// hits both sides of a ratio alike. It also gives the largest difference of any output byte from
// libyuv's (the two round differently; the same matrix and range keep it at a level or two).
//   to_nv12_bench [--rows=plain|sse2|avx2|avx2_erms] [--paired_rounds=N]
#include <libyuv/convert_from.h>
#include <libyuv/convert_from_argb.h>
#include <libyuv/convert.h>
#include <libyuv/planar_functions.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "kernels/to_nv12.h"
#include "kernels/to_nv12_rows.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Job = std::function<void()>;

enum class Input { Bgra, Bgr24, I420, Nv12 };

struct Case {
    Input input;
    int width, height;
    std::string Name() const {
        static const char* const names[] = {"BGRA", "BGR24", "I420", "NV12+pad"};
        return std::string(names[int(input)]) + " " + std::to_string(width) + "x" + std::to_string(height);
    }
};

// One case's pictures: the source, our frame, libyuv's frame and its scratch planes.
struct Buffers {
    explicit Buffers(const Case& c)
        : w(c.width), h(c.height), sourceStride(SourceStride(c)), source(std::size_t(sourceStride) * h * 2),
          ours(std::size_t(w) * h * 3 / 2), theirs(ours.size()), scratch(std::size_t(w) * h / 2) {
        std::mt19937 rng(1);
        for (auto& b : source) b = std::uint8_t(rng());
    }
    static int SourceStride(const Case& c) {
        switch (c.input) {
            case Input::Bgra: return 4 * c.width;
            case Input::Bgr24: return 3 * c.width;
            case Input::I420: return c.width;
            case Input::Nv12: return c.width + 64;  // a padded source: a copy by rows
        }
        return 0;
    }
    // The source's planes: the first at 0; I420's U and V, NV12's (U, V) after it.
    const std::uint8_t* Plane(int i) const {
        const std::size_t luma = std::size_t(sourceStride) * h;
        return source.data() + (i == 0 ? 0 : i == 1 ? luma : luma + luma / 4);
    }
    Nv12Target Target(Bytes& frame) { return {{frame.data(), w}, {frame.data() + std::size_t(w) * h, w}}; }

    int w, h, sourceStride;
    Bytes source, ours, theirs, scratch;
};

Job Ours(const Case& c, Buffers& b, const ToNv12Rows::RowKernels* rows) {
    return [&c, &b, rows] {
        const Nv12Target t = b.Target(b.ours);
        switch (c.input) {
            case Input::Bgra: ConvertBgraToNv12({b.Plane(0), b.sourceStride}, b.w, b.h, t, rows); break;
            case Input::Bgr24: ConvertBgr24ToNv12({b.Plane(0), b.sourceStride}, b.w, b.h, t, rows); break;
            case Input::I420:
                ConvertI420ToNv12({b.Plane(0), b.w}, {b.Plane(1), b.w / 2}, {b.Plane(2), b.w / 2}, b.w, b.h, t, rows);
                break;
            case Input::Nv12: CopyNv12({b.Plane(0), b.sourceStride}, {b.Plane(1), b.sourceStride}, b.w, b.h, t, rows); break;
        }
    };
}

const char* LibyuvCall(Input input) {
    switch (input) {
        case Input::Bgra: return "ARGBToNV12";
        case Input::Bgr24: return "RGB24ToI420+MergeUVPlane";
        case Input::I420: return "I420ToNV12";
        case Input::Nv12: return "CopyPlane x2";
    }
    return "";
}

Job Libyuv(const Case& c, Buffers& b) {
    return [&c, &b] {
        using namespace libyuv;
        std::uint8_t* y = b.theirs.data();
        std::uint8_t* uv = y + std::size_t(b.w) * b.h;
        const int half = b.w / 2;
        switch (c.input) {
            case Input::Bgra: ARGBToNV12(b.Plane(0), b.sourceStride, y, b.w, uv, b.w, b.w, b.h); break;
            case Input::Bgr24: {
                std::uint8_t* u = b.scratch.data();
                std::uint8_t* v = u + std::size_t(half) * (b.h / 2);
                RGB24ToI420(b.Plane(0), b.sourceStride, y, b.w, u, half, v, half, b.w, b.h);
                MergeUVPlane(u, half, v, half, uv, b.w, half, b.h / 2);
                break;
            }
            case Input::I420:
                I420ToNV12(b.Plane(0), b.w, b.Plane(1), half, b.Plane(2), half, y, b.w, uv, b.w, b.w, b.h);
                break;
            case Input::Nv12:
                CopyPlane(b.Plane(0), b.sourceStride, y, b.w, b.w, b.h);
                CopyPlane(b.Plane(1), b.sourceStride, uv, b.w, b.w, b.h / 2);
                break;
        }
    };
}

double Seconds(const Job& job, int frames) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < frames; ++i) job();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

struct Quartiles {
    double low, median, high;
};

Quartiles QuartilesOf(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const auto at = [&](double q) { return values[std::size_t(q * double(values.size() - 1) + 0.5)]; };
    return {at(0.25), at(0.5), at(0.75)};
}

struct Result {
    Quartiles ratio;       // per round: time ours / time libyuv
    double oursMs, libyuvMs;  // per frame, medians
    int frames;            // each side's frames per round
};

Result Paired(const Job& ours, const Job& libyuv, int rounds) {
    Seconds(ours, 3);  // caches, pages and clock speed settle
    Seconds(libyuv, 3);
    const int frames = std::clamp(int(2e-3 / std::max(Seconds(ours, 1), 1e-7)), 1, 1000);
    std::vector<double> ratios, oursMs, libyuvMs;
    for (int r = 0; r < rounds; ++r) {
        double a, b;
        if (r % 2 == 0) {
            a = Seconds(ours, frames);
            b = Seconds(libyuv, frames);
        } else {
            b = Seconds(libyuv, frames);
            a = Seconds(ours, frames);
        }
        ratios.push_back(a / b);
        oursMs.push_back(a * 1e3 / frames);
        libyuvMs.push_back(b * 1e3 / frames);
    }
    return {QuartilesOf(ratios), QuartilesOf(oursMs).median, QuartilesOf(libyuvMs).median, frames};
}

int LargestDifference(const Bytes& a, const Bytes& b) {
    int most = 0;
    for (std::size_t i = 0; i < a.size(); ++i) most = std::max(most, std::abs(int(a[i]) - int(b[i])));
    return most;
}

// --name=VALUE among the arguments: true and its value where given.
bool Option(int argc, char** argv, const std::string& name, std::string& value) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind(name + "=", 0) == 0) {
            value = arg.substr(name.size() + 1);
            return true;
        }
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    ToNv12Rows::RowLevel level = ToNv12Rows::RowLevel::Plain;
    for (std::int32_t l = 0; l < ToNv12Rows::kRowLevelCount; ++l) {
        if (ToNv12Rows::RowsOf(ToNv12Rows::RowLevel(l))) level = ToNv12Rows::RowLevel(l);
    }
    std::string value;
    if (Option(argc, argv, "--rows", value)) {
        bool found = false;
        for (std::int32_t l = 0; l < ToNv12Rows::kRowLevelCount && !found; ++l) {
            found = ToNv12Rows::RowsOf(ToNv12Rows::RowLevel(l)) && value == ToNv12Rows::RowLevelName(ToNv12Rows::RowLevel(l));
            if (found) level = ToNv12Rows::RowLevel(l);
        }
        if (!found) {
            std::fprintf(stderr, "no row level %s on this processor\n", value.c_str());
            return 1;
        }
    }
    int rounds = 41;
    if (Option(argc, argv, "--paired_rounds", value)) {
        rounds = std::atoi(value.c_str());
        if (rounds < 1) {
            std::fprintf(stderr, "--paired_rounds wants a number of rounds from 1, not %s\n", value.c_str());
            return 1;
        }
    }

    std::printf("conversions into NV12, %s rows, %d paired rounds a case\n", ToNv12Rows::RowLevelName(level), rounds);
    std::printf("%-18s %24s %9s %9s %6s %5s  %s\n", "case", "ours/libyuv [quartiles]", "ours ms", "libyuv ms",
                "frames", "diff", "libyuv call");
    const Case cases[] = {{Input::Bgra, 1280, 720},  {Input::Bgra, 1920, 1080},  {Input::Bgr24, 1280, 720},
                          {Input::Bgr24, 1920, 1080}, {Input::I420, 1280, 720},  {Input::I420, 1920, 1080},
                          {Input::Nv12, 1280, 720},  {Input::Nv12, 1920, 1080}};
    for (const Case& c : cases) {
        Buffers buffers(c);
        const Job ours = Ours(c, buffers, ToNv12Rows::RowsOf(level)), libyuv = Libyuv(c, buffers);
        const Result r = Paired(ours, libyuv, rounds);
        std::printf("%-18s %8.2fx [%.2f-%.2f] %9.3f %9.3f %6d %5d  %s\n", c.Name().c_str(), r.ratio.median,
                    r.ratio.low, r.ratio.high, r.oursMs, r.libyuvMs, r.frames,
                    LargestDifference(buffers.ours, buffers.theirs), LibyuvCall(c.input));
    }
    std::printf("(time ours / time libyuv per round: below 1 is faster than libyuv; diff: the largest\n"
                " difference of an output byte from libyuv's)\n");
    return 0;
}
