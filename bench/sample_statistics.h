// Summaries of the stream cost benchmark's series (frame intervals, latencies). Pure logic.
#ifndef VCAM_BENCH_SAMPLE_STATISTICS_H
#define VCAM_BENCH_SAMPLE_STATISTICS_H

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

struct SeriesSummary {
    std::size_t count = 0;
    double mean = 0, min = 0, max = 0;
    double p50 = 0, p99 = 0;  // of the values themselves
};

// The value below which `fraction` of the sorted values lie (nearest rank).
inline double Percentile(const std::vector<double>& sorted, double fraction) {
    if (sorted.empty()) return 0;
    const std::size_t rank = std::size_t(std::ceil(fraction * double(sorted.size())));
    return sorted[std::min(sorted.size(), std::max<std::size_t>(rank, 1)) - 1];
}

inline SeriesSummary Summarize(std::vector<double> values) {
    SeriesSummary s;
    s.count = values.size();
    if (values.empty()) return s;
    std::sort(values.begin(), values.end());
    double sum = 0;
    for (double v : values) sum += v;
    s.mean = sum / double(values.size());
    s.min = values.front();
    s.max = values.back();
    s.p50 = Percentile(values, 0.50);
    s.p99 = Percentile(values, 0.99);
    return s;
}

// Differences of consecutive values.
inline std::vector<double> Intervals(const std::vector<double>& times) {
    std::vector<double> out;
    for (std::size_t i = 1; i < times.size(); ++i) out.push_back(times[i] - times[i - 1]);
    return out;
}

// |value - nominal| of each value.
inline std::vector<double> Deviations(const std::vector<double>& values, double nominal) {
    std::vector<double> out;
    out.reserve(values.size());
    for (double v : values) out.push_back(std::fabs(v - nominal));
    return out;
}

#endif
