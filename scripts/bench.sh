#!/usr/bin/env bash
# Frame scaler benchmark: builds the native preset and times our scaler against memcpy of the
# same output bytes and against libyuv, in one run, then prints the comparison table.
# Extra arguments go to the benchmark (e.g. --benchmark_filter=YUY2).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

scripts/bootstrap --bench >/dev/null
cmake --preset native >/dev/null
cmake --build --preset native --target frame_scaler_bench -j "$(nproc)" >/dev/null

# Repetitions run interleaved in random order and the table keeps each contender's best time,
# so other load on the machine disturbs all three alike and as little as possible.
exec build/native/bench/frame_scaler_bench --benchmark_min_time=0.05 --benchmark_repetitions=10 \
  --benchmark_enable_random_interleaving=true "$@"
