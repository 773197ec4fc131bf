// The scaler benchmark's cases and, for each, the libyuv call or calls that do the same job: the
// baseline ours is timed against (bench/frame_scaler_bench.cpp).
#ifndef VCAM_BENCH_SCALER_BASELINES_H
#define VCAM_BENCH_SCALER_BASELINES_H

#include <libyuv/scale.h>

#include <cstdint>
#include <string>
#include <vector>

#include "kernels/frame_scaler.h"

namespace ScalerBench {

using Bytes = std::vector<std::uint8_t>;

// One job: a layout and two sizes, the options, and for a smooth job which of libyuv's filters it
// is timed against.
struct Case {
    ScaleMode mode;
    int sw, sh, dw, dh;
    ScaleOptions options{};
    libyuv::FilterMode against = libyuv::kFilterNone;

    bool EqualSize() const { return sw == dw && sh == dh; }
    bool Plain() const { return options == ScaleOptions{}; }
    ScaleSpec Spec() const { return ScaleSpec::For(mode).WithSource({sw, sh}).WithTarget({dw, dh}).WithOptions(options); }
    std::string Name() const;
};

// Buffers of one case, made once and shared by the three contenders.
struct Frames {
    explicit Frames(const Case& c);
    Bytes source, target, copySource, scratch, scratch2;
};

// The libyuv call(s) that do the same job, and their name for the table.
struct LibyuvJob {
    std::string name;
    void (*run)(const Case&, Frames&);
};

LibyuvJob LibyuvFor(const Case& c);

}  // namespace ScalerBench

#endif
