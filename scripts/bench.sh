#!/usr/bin/env bash
# Frame scaler benchmark: builds the scaler benchmark natively and for 64- and 32-bit Windows,
# and runs each (the Windows ones under Wine), timing our scaler against memcpy of the same
# output bytes and against libyuv in one run per build (plain scaling and conversion, and the
# options: smooth, mirror, fit, fill), then printing the comparison tables.
# Extra arguments go to every benchmark (e.g. --benchmark_filter=YUY2, --benchmark_filter=smooth,
# --rows=sse2, --libyuv_without=erms); VCAM_BENCH_BUILDS picks the builds (default
# "native win64 win32").
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
builds=${VCAM_BENCH_BUILDS:-native win64 win32}

scripts/bootstrap --bench >/dev/null
for build in $builds; do
  case "$build" in
    native)
      cmake --preset native >/dev/null
      cmake --build --preset native --target frame_scaler_bench -j 4 >/dev/null ;;
    win32|win64)
      # The Windows builds need Google Benchmark and libyuv built for them: their own tree.
      baselines=$(bench/windows_baselines.sh "$build")
      bits=${build#win}
      cmake -S . -B "build/bench-$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        --toolchain "cmake/toolchain-mingw$bits.cmake" -DVCAM_TESTS=OFF \
        -DVCAM_BENCH_BASELINES="$baselines" >/dev/null
      cmake --build "build/bench-$build" --target frame_scaler_bench -j 4 >/dev/null ;;
    *) echo "bench.sh: unknown build $build" >&2; exit 2 ;;
  esac
done

# Repetitions run interleaved in random order and the first table keeps each contender's best
# time; the paired table then gives, per case, the median ratio of rounds that time ours and both
# baselines back to back (--paired_rounds=N, default 41), so that load which comes and goes hits
# both sides of each ratio alike.
args=(--benchmark_min_time=0.05 --benchmark_repetitions=10 --benchmark_enable_random_interleaving=true "$@")
for build in $builds; do
  echo "=== $build"
  if [ "$build" = native ]; then
    build/native/bench/frame_scaler_bench "${args[@]}"
  else
    cmake/wine-run "$root/build/bench-$build/wine" "$build" "build/bench-$build/bench/frame_scaler_bench.exe" \
      "${args[@]}" </dev/null | tr -d '\r'
  fi
done
