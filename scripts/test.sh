#!/usr/bin/env bash
# Every test: installs what is missing, configures and builds all presets, runs every suite.
# The fuzz preset's suite replays each fuzz target's seed corpus and fuzzes it for a few seconds
# (scripts/fuzz.sh runs the long campaign). Exits non-zero on any failure.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

scripts/bootstrap --bench --fuzz

jobs=$(nproc)
presets=(native native-asan win32 win64 fuzz)
for preset in "${presets[@]}"; do
  echo "=== configure and build: $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
done

failed=()
second_run=()
for preset in "${presets[@]}"; do
  echo "=== test: $preset"
  if ctest --preset "$preset" -j "$jobs"; then
    continue
  fi
  # Under Wine on a loaded machine a test program now and then fails for the platform's sake (a
  # process that does not start, a crash of Wine's own process at exit). The Windows suites run
  # the failed tests once more, alone; those that pass then are named at the end, so a flaky
  # test stays visible, and one that fails twice fails the run. Native suites get no second run.
  if [[ $preset == win* ]]; then
    names=$(sed -n 's/^[0-9]*:\(.*\)$/\1/p' "build/$preset/Testing/Temporary/LastTestsFailed.log" | tr '\n' ' ')
    echo "=== test: $preset, the failed tests once more: $names"
    if ctest --preset "$preset" --rerun-failed --output-on-failure; then
      second_run+=("$preset: $names")
      continue
    fi
  fi
  failed+=("$preset")
done

# The release (zip, setup program, symbols, signatures), and installing, upgrading and uninstalling
# both forms under Wine; builds the release trees and installer_test of the win32 preset.
echo "=== test: release package"
if ! scripts/test-package.sh; then
  failed+=(package)
fi

# One minute of capture through ffmpeg while producers come and go (the campaign runs longer).
echo "=== soak: one minute"
if ! scripts/soak.sh 60; then
  failed+=(soak)
fi

# A capture hung on purpose must be reported with its stack, and a short stress run of the soak
# (short producer cycle, two captures, a busy core beside them) must pass in both builds.
echo "=== soak: the report of a capture that hangs on purpose"
if ! scripts/soak-stress.sh --arch win64 --check-report; then
  failed+=(soak-hang-report)
fi
for arch in win64 win32; do
  echo "=== soak: stress run ($arch)"
  if ! scripts/soak-stress.sh --arch "$arch" --budget 60 --run 40 --captures 2 --load 1; then
    failed+=("soak-stress-$arch")
  fi
done

# The benchmarks must keep running; one short pass, nothing asserted on their timings.
echo "=== benchmark smoke run"
if ! { build/native/bench/frame_scaler_bench --benchmark_min_time=0.001 --paired_rounds=3 &&
       build/native/bench/to_nv12_bench --paired_rounds=3; } >build/native/bench-smoke.log 2>&1; then
  cat build/native/bench-smoke.log
  failed+=("benchmark")
fi

if [ ${#second_run[@]} -gt 0 ]; then
  echo "PASSED ONLY ON A SECOND RUN (look into these):"
  printf '  %s\n' "${second_run[@]}"
fi
if [ ${#failed[@]} -gt 0 ]; then
  echo "FAILED presets: ${failed[*]}"
  exit 1
fi
echo "all test suites passed"
