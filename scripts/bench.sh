#!/usr/bin/env bash
# Kernel benchmarks: builds the scaler benchmark and the benchmark of the feeding library's
# conversions into NV12 natively and for 64- and 32-bit Windows, and runs each (the Windows ones
# under Wine), printing the machine's load before each: the scaler against memcpy of the same
# output bytes and against libyuv in one run per build (plain scaling and conversion, and the
# options: smooth, mirror, fit, fill), then the conversions against libyuv, each with its
# comparison tables. Extra arguments go to the scaler benchmark (e.g. --benchmark_filter=YUY2,
# --benchmark_filter=smooth, --rows=sse2, --libyuv_without=erms); VCAM_BENCH_BUILDS picks the
# builds (default "native win64 win32"), VCAM_TO_NV12_ARGS gives the conversions' benchmark its
# own (e.g. --rows=avx2 --paired_rounds=101).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
builds=${VCAM_BENCH_BUILDS:-native win64 win32}

scripts/bootstrap --bench >/dev/null
for build in $builds; do
  case "$build" in
    native)
      cmake --preset native >/dev/null
      cmake --build --preset native --target frame_scaler_bench to_nv12_bench -j 4 >/dev/null ;;
    win32|win64)
      # The Windows builds need Google Benchmark and libyuv built for them: their own tree.
      baselines=$(bench/windows_baselines.sh "$build")
      bits=${build#win}
      cmake -S . -B "build/bench-$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        --toolchain "cmake/toolchain-mingw$bits.cmake" -DVCAM_TESTS=OFF \
        -DVCAM_BENCH_BASELINES="$baselines" >/dev/null
      cmake --build "build/bench-$build" --target frame_scaler_bench to_nv12_bench -j 4 >/dev/null ;;
    *) echo "bench.sh: unknown build $build" >&2; exit 2 ;;
  esac
done

# Repetitions run interleaved in random order and the first table keeps each contender's best
# time; the paired table then gives, per case, the median ratio of rounds that time ours and both
# baselines back to back (--paired_rounds=N, default 41), so that load which comes and goes hits
# both sides of each ratio alike.
args=(--benchmark_min_time=0.05 --benchmark_repetitions=10 --benchmark_enable_random_interleaving=true "$@")
read -r -a to_nv12_args <<<"${VCAM_TO_NV12_ARGS:-}"
# run BUILD BENCHMARK ARGS...: one benchmark of one build, the Windows ones under Wine.
run() {
  local build=$1 bench=$2
  shift 2
  echo "--- $bench, load: $(cut -d' ' -f1-3 /proc/loadavg)"
  if [ "$build" = native ]; then
    "build/native/bench/$bench" "$@"
  else
    cmake/wine-run "$root/build/bench-$build/wine" "$build" "build/bench-$build/bench/$bench.exe" "$@" </dev/null | tr -d '\r'
  fi
}
for build in $builds; do
  echo "=== $build"
  run "$build" frame_scaler_bench "${args[@]}"
  run "$build" to_nv12_bench "${to_nv12_args[@]}"
done
